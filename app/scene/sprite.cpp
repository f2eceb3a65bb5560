// Character sprites: decoding, opaque bounds, and sizing to the floor.
#include <algorithm>

#include "app/gfx/picture_read.h"
#include "app/scene/floor_scene.h"

namespace {

constexpr int kOpaqueAbove = 16;  // alpha 16 still counts as transparent
constexpr double kMaxLookWidth = 119;
// A character stands 70 high and at most 119 wide, at two device pixels to one; the 160-pixel pad's
// picture at twice its size is kept whole.
constexpr int kShownSide = 320;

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

namespace {

picture_read::Read frameOf(QByteArrayView bytes) {
  picture_read::Read read = picture_read::read(bytes, bounds::kCharSprite, QSize(kShownSide, kShownSide));
  if (!read) throw sprite::DecodeError(read.refusal.toStdString());
  return read;
}

double scaleOf(const picture_read::Read& read) {
  return double(read.image.width()) / read.claimed.width();
}

QImage shrunk(const QImage& image, QSize claimed, double k) {
  const QSize to = (QSizeF(claimed) * k).toSize().expandedTo(QSize(1, 1));
  return to == image.size() ? image : image.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage sprite::decodePng(QByteArrayView bytes) {
  return frameOf(bytes).image;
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
  const picture_read::Read stand = frameOf(standBytes);  // a failure here reaches the caller
  s->stand = stand.image;
  s->bounds = alphaBounds(s->stand);
  if (walkBytes && !walkBytes->isEmpty()) {
    try {
      picture_read::Read walk = frameOf(*walkBytes);
      // Both frames are drawn through one bounds, so they keep one scale: the smaller of the two fits.
      const double ks = scaleOf(stand), kw = scaleOf(walk);
      if (kw < ks) {
        s->stand = shrunk(s->stand, stand.claimed, kw);
        s->bounds = alphaBounds(s->stand);
      } else if (ks < kw) {
        walk.image = shrunk(walk.image, walk.claimed, ks);
      }
      s->walk = std::move(walk.image);
      const QRect wb = alphaBounds(s->walk);
      if (!wb.isEmpty()) s->bounds = s->bounds.isEmpty() ? wb : s->bounds.united(wb);
    } catch (const DecodeError&) {
      s->walk = QImage();  // only the walking frame is lost
    }
  }
  if (s->bounds.isEmpty()) return nullptr;
  return s;
}
