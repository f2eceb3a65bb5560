// The cached envelope and seal pictures of the envelope picker and the history screens.
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/gfx/picture.h"
#include "app/scene/envelope.h"
#include "app/scene/sheet.h"
#include "app/scene/textures.h"

namespace {

constexpr int kMaxEntries = 160;
constexpr double kSeal = 26;

// One cache for both kinds of picture; only envelope pictures empty it.
QHash<QString, QImage>& imageCache() {
  static QHash<QString, QImage> cache;
  return cache;
}

QString oneDecimal(double v) {
  return QString::number(v, 'f', 1);
}

void dashedRing(QPainter& p) {
  QPen pen(QColor::fromRgba(0xDC968C7D), 22.0 / 15);
  pen.setCapStyle(Qt::FlatCap);
  const double r = 16.12 / 2;
  const QRectF oval(13 - r, 13 - r, 2 * r, 2 * r);
  QPainterPath arcs;
  for (int i = 0; i < 12; ++i) {
    // Canvas angles run clockwise on a y-down canvas; Qt's run the other way.
    const double start = -qRadiansToDegrees(2 * std::numbers::pi * i / 12);
    arcs.arcMoveTo(oval, start);
    arcs.arcTo(oval, start, -qRadiansToDegrees(0.28));
  }
  arcs.moveTo(8.32, 17.68);
  arcs.lineTo(17.68, 8.32);
  p.strokePath(arcs, pen);
}

}  // namespace

QImage envelope::envelopeImage(const std::optional<Envelope>& env, QRgb paper, double size, double scale) {
  const Envelope e = env ? env->norm() : Envelope{};
  const bool basic = e.style == u"basic";
  const QString key = e.style + u'|' + e.seal + u'|' + QString::number(std::lround(size)) + u'|' +
                      oneDecimal(scale) + u'|' + QString::number(basic ? uint(paper) : 0u);
  auto& cache = imageCache();
  if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

  SheetPose pose;
  pose.scale = 0.9 * size / (300.0 / 2);
  // The card need only be fine enough for the picture: two texels a device pixel, as the mesh samples it.
  // In twelfths, so that the 600 × 216 card comes out in whole pixels and keeps its shape.
  double cardScale = scale;
  if (2 * pose.scale < 1)
    cardScale = std::min(scale, std::ceil(scale * std::max(2 * pose.scale, 0.5) * 12) / 12);
  const SheetArt art = textures::makeNoteArt(paper, QString(), false, 7, e, 216, cardScale);
  const Sheet sheet(art.image, 8, 6, 7, art.width, art.height);
  pose.foldUp = 1;
  pose.foldLeft = 1;
  const double height = std::ceil(art.height / 2 * pose.scale + 0.06 * size);
  QImage image = sheet.renderSmall(pose, size, height, scale);
  if (cache.size() > kMaxEntries) cache.clear();
  cache.insert(key, image);
  return image;
}

QImage envelope::sealImage(const QString& seal, double scale) {
  const QString key =
      QStringLiteral("seal|") + seal + u'|' + QString::number(int(kSeal)) + u'|' + oneDecimal(scale);
  auto& cache = imageCache();
  if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  QImage image = Picture::toImage(kSeal, kSeal, scale, [&](QPainter& p) {
    if (seal == u"none") {
      dashedRing(p);
      return;
    }
    const QString known = Envelope::seals().contains(seal) ? seal : QStringLiteral("heart");
    drawSeal(p, known, 13, 13 + 13.0 / 24, 16.12, 13.0 / 24);
  });
  cache.insert(key, image);
  return image;
}
