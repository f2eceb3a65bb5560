// Character sprites: decoding, opaque bounds, and sizing to the floor.
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>

#include "app/scene/floor_scene.h"

namespace {

constexpr int kOpaqueAbove = 16;  // alpha 16 still counts as transparent
constexpr double kMaxLookWidth = 119;

}  // namespace

CharLook SpriteImages::look(double targetHeight) const {
  CharLook l;
  l.stand = stand;
  l.walk = walk;
  l.bounds = bounds;
  const double bw = bounds.width(), bh = bounds.height();
  if (bw <= 0 || bh <= 0) return l;
  double scale = targetHeight / bh;
  if (bw * scale > kMaxLookWidth) scale = kMaxLookWidth / bw;
  l.width = bw * scale;
  l.height = bh * scale;
  return l;
}

QImage sprite::decodePng(QByteArrayView bytes) {
  QByteArray data = bytes.toByteArray();
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  // Sprites and frames from the server are PNG or JPEG; nothing else is handed to a decoder.
  if (format != "png" && format != "jpeg" && format != "jpg") throw DecodeError("not a PNG or JPEG image");
  QImage image = reader.read();
  if (image.isNull()) throw DecodeError(reader.errorString().toStdString());
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QRect sprite::alphaBounds(const QImage& image) {
  if (image.isNull()) return {};
  const QImage argb =
      image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
          ? image
          : image.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) return QRect(0, 0, image.width(), image.height());  // unreadable: all of it
  int left = argb.width(), top = argb.height(), right = -1, bottom = -1;
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(row[x]) > kOpaqueAbove) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  }
  if (right < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

std::shared_ptr<const SpriteImages> sprite::spriteFromPng(QByteArrayView standBytes,
                                                          std::optional<QByteArrayView> walkBytes,
                                                          bool isDefault) {
  if (standBytes.isEmpty()) return nullptr;
  auto s = std::make_shared<SpriteImages>();
  s->isDefault = isDefault;
  s->stand = decodePng(standBytes);  // a failure here reaches the caller
  s->bounds = alphaBounds(s->stand);
  if (walkBytes && !walkBytes->isEmpty()) {
    try {
      s->walk = decodePng(*walkBytes);
      const QRect wb = alphaBounds(s->walk);
      if (!wb.isEmpty()) s->bounds = s->bounds.isEmpty() ? wb : s->bounds.united(wb);
    } catch (const DecodeError&) {
      s->walk = QImage();  // only the walking frame is lost
    }
  }
  if (s->bounds.isEmpty()) return nullptr;
  return s;
}
