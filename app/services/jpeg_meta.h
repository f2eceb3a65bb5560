// JPEG segments: what a photo that leaves the machine keeps of its metadata.
#pragma once

#include <QByteArray>
#include <optional>

namespace jpeg_meta {

// Longer than 3 bytes and beginning with FF D8 FF.
bool isJpeg(const QByteArray& bytes);

// The same JPEG with only what showing it needs: the JFIF header, the colour profile and Adobe's colour
// transform stay; EXIF (with its orientation and location), XMP, IPTC, comments, every other application
// segment and anything after the end of the image go. The coded picture is copied unchanged. None when the
// bytes are no well-formed JPEG.
std::optional<QByteArray> stripped(const QByteArray& jpeg);

}  // namespace jpeg_meta
