// Photos before they are sent: upright, at most 1600 pixels on the long side, JPEG, without camera data.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <optional>

#include "app/services/image_picker.h"

struct PickedPhoto {
  QByteArray bytes;  // the picked JPEG itself (its metadata removed) or a newly encoded JPEG
  int width = 0;     // of the upright picture the bytes hold
  int height = 0;
};

namespace photo_prep {

constexpr int kLongSide = 1600;
constexpr qint64 kKeepBytes = 2'097'152;  // a picked JPEG up to this size may pass unchanged
constexpr int kQuality = 85;

// Lets the user pick an image and prepares it on a worker thread. None when the user cancels or the file is
// no image; failures of the picker, of reading the file or of the worker reach the caller.
QCoro::Task<std::optional<PickedPhoto>> pickPhoto(ImagePicker& picker,
                                                  ImageSource source = ImageSource::gallery);

// The preparation itself; pure and thread-safe. None when the bytes are no decodable image.
std::optional<PickedPhoto> normalizePhoto(const QByteArray& bytes);

}  // namespace photo_prep
