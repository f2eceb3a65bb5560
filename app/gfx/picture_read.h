// Pictures from outside read under their kind's bound: the header's claim is checked before a pixel is
// decoded, and what passes is decoded at the size it is shown. Pure; callable on any thread.
#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

#include "app/core/bounds.h"

namespace picture_read {

struct Read {
  QImage image;     // upright, in the format asked for; null when refused
  QString refusal;  // why not, for the log; empty when read
  QSize claimed;    // the upright size the header claims; invalid when it claims none
  explicit operator bool() const { return !image.isNull(); }
};

// The format is told from the bytes, never from a name: one the bound does not take, no size, or a size
// past the bound's side or pixels is refused without decoding. Otherwise the picture is decoded scaled
// down (never up) to fit inside shown, its aspect kept; an invalid shown keeps its own size. The image
// comes in `as` (straight RGBA keeps every 8-bit value of a translucent pixel).
Read read(QByteArrayView bytes, const bounds::PictureBound& bound, QSize shown,
          QImage::Format as = QImage::Format_ARGB32_Premultiplied);

// The size a picture of claimed takes inside shown: never larger than claimed, at least 1 x 1.
QSize fitted(QSize claimed, QSize shown);

}  // namespace picture_read
