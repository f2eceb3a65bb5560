// Item art: the photo polaroid, full size and small, with film, gloss, tape, caption and back.
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <tuple>

#include "app/gfx/blend.h"
#include "app/gfx/device_space.h"
#include "app/gfx/gradients.h"
#include "app/gfx/image_shader.h"
#include "app/gfx/picture.h"
#include "app/gfx/text_layout.h"
#include "app/scene/floor_scene.h"
#include "app/scene/textures.h"

namespace {

constexpr double kSmallW = 68;
constexpr int kSmallRows = 16;

QColor colourOf(QRgb c) {
  return QColor::fromRgba(c);
}

void paintCard(QPainter& p, const QRectF& r) {
  textures::paintPaper(p, r, 0xFFFCFAF4, 0.05);
  p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), colourOf(0xFFC8C4BA));
  p.fillRect(QRectF(r.right() - 1, r.top(), 1, r.height()), colourOf(0xFFDEDAD0));
}

// Shallow anti-aliased edges make a span of nearly every pixel they cross, so only a few rows at a time keep
// a fill under the size the raster engine hands to its thread pool.
void inShortBands(QPainter& p, const QRectF& bounds, const std::function<void(QPainter&)>& paint) {
  DeviceSpace::inBands(p, bounds, 2, paint);
}

void fillFilm(QPainter& p, const QRectF& r) {
  p.fillRect(r, colourOf(0xFF766C60));
  const QImage grain = SceneAssets::filmGrain();
  if (!grain.isNull()) {
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    BlendScope softLight(p, Blend::softLight);
    const double k = r.width() / 40;
    ImageShader(grain, TileMode::repeat, TileMode::repeat, QTransform::fromScale(k, k)).fillRect(p, r);
    p.restore();
  }
  const QBrush vignette = Gradients::radial(r.center(), 0.7 * std::max(r.width(), r.height()),
                                            {{0, QColor(0, 0, 0, 0)}, {1, colourOf(0x33000000)}});
  p.fillRect(r, vignette);
}

void gloss(QPainter& p, const QRectF& r) {
  p.fillRect(r,
             Gradients::linear(
                 r.topLeft(), r.bottomRight(),
                 {{0.2, colourOf(0x00FFFFFF)}, {0.3, colourOf(0x1AFFFFFF)}, {0.42, colourOf(0x00FFFFFF)}}));
}

void tape(QPainter& p, QPointF centre, double len, double thick, double tilt, QRgb colour) {
  p.save();
  p.translate(centre);
  p.rotate(qRadiansToDegrees(tilt));
  const QPolygonF shape{QPointF(-len / 2, -thick / 2), QPointF(len / 2, -thick / 2 + 1),
                        QPointF(len / 2 - 1.5, thick / 2), QPointF(-len / 2 + 1, thick / 2 - 1)};
  QPainterPath path;
  path.addPolygon(shape);
  path.closeSubpath();
  inShortBands(p, path.boundingRect(), [&](QPainter& q) { q.fillPath(path, colourOf(colour)); });
  p.restore();
}

// The stripes across the back as one column of device pixels, from −reach to +reach across them over the
// card's dark ground: a path clip and five turned fills cost ten times more than one textured fill.
QImage stripeProfile(double w, double h, double scale) {
  static constexpr QRgb kStripes[5] = {0xFFE4572E, 0xFFF28C28, 0xFFF6C85F, 0xFF6AA84F, 0xFF2E86AB};
  const double reach = std::max(w, h);
  const int rows = std::max(1, int(std::ceil(2 * reach * scale)));
  QImage column(1, rows, QImage::Format_ARGB32_Premultiplied);
  for (int k = 0; k < rows; ++k) {
    const double top = -reach + k / scale, bottom = -reach + (k + 1) / scale;
    double r = 0x3C, g = 0x3A, b = 0x40;
    for (int i = 0; i < 5; ++i) {
      const double s0 = (i - 2.5) * 0.06 * w + 0.18 * h, s1 = s0 + 0.06 * w;
      const double cover = std::max(0.0, std::min(bottom, s1) - std::max(top, s0)) * scale;
      const double a = 0.9 * std::min(cover, 1.0);
      r += (qRed(kStripes[i]) - r) * a;
      g += (qGreen(kStripes[i]) - g) * a;
      b += (qBlue(kStripes[i]) - b) * a;
    }
    column.setPixel(0, k, qRgb(int(std::lround(r)), int(std::lround(g)), int(std::lround(b))));
  }
  return column;
}

void paintBack(QPainter& p, const QRectF& r, double scale) {
  const double w = r.width(), h = r.height();
  QPainterPath card;
  card.addRoundedRect(r, 2.5, 2.5);
  // Across the stripes is y turned by −0.62 about the card's centre; one row of the column per device pixel.
  QTransform place;
  place.translate(r.center().x(), r.center().y());
  place.rotateRadians(-0.62);
  place.translate(0, -std::max(w, h));
  place.scale(1 / scale, 1 / scale);
  ImageShader(stripeProfile(w, h, scale), TileMode::repeat, TileMode::repeat, place).fill(p, card);
  const QPainterPath halo = textures::heartPath(r.right() - 0.26 * w, r.top() + 0.26 * h, 0.24 * w);
  inShortBands(p, halo.boundingRect(), [&](QPainter& q) {
    q.fillPath(halo, colourOf(0xF2FFFFFF));
    q.fillPath(textures::heartPath(r.right() - 0.26 * w, r.top() + 0.26 * h, 0.2 * w), colourOf(0xFFF46078));
  });
  const QImage grain = SceneAssets::paperGrain();
  if (!grain.isNull()) {
    p.save();
    p.setOpacity(p.opacity() * 0x22 / 255.0);
    BlendScope overlay(p, Blend::overlay);
    ImageShader(grain, TileMode::repeat, TileMode::repeat).fill(p, card);
    p.restore();
  }
}

// A back depends on its card's shape alone, and photos come in a few shapes, so the last few backs are kept
// (by the worker and the frame's thread alike). The grain is part of the key: tests paint without it.
QImage backImage(double imageW, double imageH, const QRectF& card, double scale, int rows) {
  using Key = std::tuple<double, double, double, double, double, double, double, qint64>;
  struct Kept {
    Key key;
    QImage image;
  };
  static std::mutex mutex;
  static std::deque<Kept> kept;
  const Key key{imageW,       imageH,        card.x(), card.y(),
                card.width(), card.height(), scale,    SceneAssets::paperGrain().cacheKey()};
  {
    const std::lock_guard lock(mutex);
    for (const Kept& k : kept)
      if (k.key == key) return k.image;
  }
  QImage image = Picture::toImageInBands(
      imageW, imageH, scale, [&](QPainter& p) { paintBack(p, card, scale); }, rows);
  const std::lock_guard lock(mutex);
  kept.push_front(Kept{key, image});
  if (kept.size() > 8) kept.pop_back();
  return image;
}

}  // namespace

namespace {

PhotoArt geometry(const QString& caption, bool viewer, QSize photo, double maxHeight, double maxWidth,
                  std::optional<TextLayout>& text) {
  const bool hasPhoto = photo.width() > 0 && photo.height() > 0;
  const double iw = hasPhoto ? photo.width() : 1, ih = hasPhoto ? photo.height() : 1;
  const double s = std::min(maxWidth / iw, maxHeight / ih);
  const double pw = std::round(iw * s), ph = std::round(ih * s);
  const double m = std::round(std::clamp(std::max(pw, ph) * 0.055, 9.0, 18.0));

  text.reset();
  if (!caption.isEmpty() && viewer) {
    TextStyle style;
    style.family = QStringLiteral("Round");
    style.size = 14;
    style.height = 1.25;
    style.colour = colourOf(0xFF26346E);
    TextOptions o;
    o.maxWidth = std::max(0.0, pw - m);
    o.maxLines = 2;
    o.align = Qt::AlignHCenter;
    text = TextLayout(caption, style, o);
  }
  double strip = std::round(3.3 * m);
  if (text) strip = std::max(strip, std::round(0.9 * m + text->height() + 0.8 * m));

  PhotoArt art;
  art.cardW = pw + 2 * m;
  art.cardH = ph + m + strip;
  art.imageW = art.cardW + 16;
  art.imageH = art.cardH + 16;
  art.photoRect = QRectF(8 + m, 8 + m, pw, ph);
  const double t = kSmallW / art.cardW;
  art.smallW = kSmallW;
  art.smallH = art.cardH * t;
  art.smallScale = t;
  art.smallImageW = kSmallW + 8;
  art.smallImageH = art.smallH + 8;
  art.canDevelop = hasPhoto && viewer;
  return art;
}

}  // namespace

PhotoArt textures::photoGeometry(const QString& caption, bool viewer, QSize photo, double maxHeight,
                                 double maxWidth) {
  std::optional<TextLayout> text;
  return geometry(caption, viewer, photo, maxHeight, maxWidth, text);
}

PhotoArt textures::makePhotoArt(const QString& caption, bool viewer, const QImage& photo, int seed,
                                double maxHeight, double maxWidth, double scale) {
  std::optional<TextLayout> text;
  PhotoArt art =
      geometry(caption, viewer, photo.isNull() ? QSize() : photo.size(), maxHeight, maxWidth, text);
  const QRectF card(8, 8, art.cardW, art.cardH);
  const double t = art.smallScale, m = art.photoRect.left() - 8;
  const QRectF smallCard(4, 4, kSmallW, art.smallH);
  const QRectF smallWindow(4 + m * t, 4 + m * t, art.photoRect.width() * t, art.photoRect.height() * t);

  const double tilt = (artHash(seed, 2, 3) - 0.5) * 0.14;
  const QRgb tapeColour = artHash(seed, 7, 7) > 0.5 ? 0xA0AAD6EC : 0xA8F3DFA2;
  const QRectF window = art.photoRect;
  auto frame = [&](QPainter& p) {
    paintCard(p, card);
    p.fillRect(window.adjusted(-1, -1, 1, 1), colourOf(0x5A463C32));
    if (!text) return;
    p.save();
    p.translate(window.center().x(), window.bottom() + (card.bottom() - window.bottom()) / 2);
    p.rotate(qRadiansToDegrees(artHash(seed, 3, 9) * 0.02 - 0.035));
    text->paint(p, QPointF(-text->width() / 2, -text->height() / 2));
    p.restore();
  };
  auto fullTape = [&](QPainter& p) {
    tape(p, QPointF(card.center().x(), card.top() + 1), 0.26 * art.cardW, 11, tilt, tapeColour);
  };

  // The frame is painted once; the film and the developed photo go on over copies of it.
  QImage framed = Picture::toImageInBands(art.imageW, art.imageH, scale, frame);
  art.film = framed;
  Picture::paintInBands(art.film, scale, [&](QPainter& p) {
    fillFilm(p, window);
    fullTape(p);
  });
  if (art.canDevelop) {
    art.developed = std::move(framed);
    Picture::paintInBands(art.developed, scale, [&](QPainter& p) {
      p.save();
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(window, photo);
      p.restore();
      gloss(p, window);
      fullTape(p);
    });
  } else {
    art.developed = art.film;
  }
  art.back = backImage(art.imageW, art.imageH, card, scale, Picture::kBandRows);
  // The small cards' edges fall between pixels (several spans a row), and they are cheap to paint again.
  art.smallFront = Picture::toImageInBands(
      art.smallImageW, art.smallImageH, scale,
      [&](QPainter& p) {
        paintCard(p, smallCard);
        fillFilm(p, smallWindow);
        tape(p, QPointF(smallCard.center().x(), smallCard.top() + 0.5), 0.26 * kSmallW, 11 * t + 2, tilt,
             tapeColour);
      },
      kSmallRows);
  art.smallBack = backImage(art.smallImageW, art.smallImageH, smallCard, scale, kSmallRows);
  return art;
}
