// Item art: the paper routines, note cards and drawing cards.
#include "app/scene/textures.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/gfx/blend.h"
#include "app/gfx/image_shader.h"
#include "app/gfx/picture.h"
#include "app/gfx/text_layout.h"
#include "app/scene/envelope.h"
#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"

namespace {

// A ruled note face is 300 wide, with writing starting at x 26 and wrapping at 248, which leaves
// the same 26 at the right edge.
constexpr double kNoteW = 300;
constexpr double kLine = 23;  // the ruled line pitch and the text's line height
constexpr double kTextW = 248;
constexpr double kMinNoteH = 216;

// Rounds before clamping, so a factor or mix that overshoots stops at 0 or 255 instead of spilling
// into the neighbouring channel when packed.
int channel(double v) {
  return int(std::clamp(std::lround(v), 0L, 255L));
}

QColor colourOf(QRgb c) {
  return QColor::fromRgba(c);
}

TextStyle noteStyle(QRgb ink) {
  TextStyle s;
  s.family = QStringLiteral("Round");
  s.size = 14.5;
  s.height = 1.0;
  s.colour = colourOf(ink);
  return s;
}

TextLayout noteText(const QString& text, QRgb ink, int maxLines) {
  TextOptions o;
  o.maxWidth = kTextW;
  o.maxLines = maxLines;
  // The strut's height is a multiple of the font size: 14.5 × (23 / 14.5) = 23, so written lines
  // keep step with the ruled ones.
  o.strut = Strut{QStringLiteral("Round"), 14.5, kLine / 14.5, 400};
  return TextLayout(text, noteStyle(ink), o);
}

void strokePath(QPainter& p, const QPainterPath& path, const QColor& colour, double width) {
  QPen pen(colour, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.strokePath(path, pen);
}

// Handwriting-like squiggles where a note's text is not shown.
void paintScribbles(QPainter& p, QRgb ink, int seed) {
  QColor c = colourOf(ink);
  c.setAlpha(110);
  for (int i = 0; i < 5; ++i) {
    // The first squiggle runs about y 42.95, just above the first rule at 48; both advance by
    // kLine and so stay together.
    const double y = 28 + kLine * (i + 1) - 8.05;
    // With a hash of 0..1 a line is 136.4 to 235.6 long. The last is halved, like the end of a
    // paragraph. The same seed gives the same lengths.
    double len = (0.55 + 0.4 * textures::artHash(i, seed, 5)) * kTextW;
    if (i == 4) len /= 2;
    QPainterPath path(QPointF(26, y));
    for (int step = 0;; ++step) {
      const double g = step * 2.5;
      if (g > len) break;
      path.lineTo(26 + g, y + 2 * std::sin(g / 4 + i) + 1.1 * std::sin(g / 1.4));
    }
    strokePath(p, path, c, 1.8);
  }
}

void paintNoteFront(QPainter& p, QRgb paper, double height, const TextLayout* text, bool scribble, int seed) {
  textures::paintPaper(p, QRectF(0, 0, kNoteW, height), paper);
  const bool light = textures::luminance(paper) >= 0.45;
  const QColor rule =
      colourOf(light ? textures::mixc(paper, 0xFF7896C8, 0.22) : textures::mixc(paper, 0xFFFFFFFF, 0.18));
  // At the least height, 216, a runs from 51 to 189 and gives seven rules, as many as the lines of
  // text that fit there.
  for (double a = 51; a < height - 13; a += kLine)
    p.fillRect(QRectF(0, a - 3, kNoteW, 1), rule);
  p.fillRect(QRectF(18.5, 0, 1, height), colourOf(textures::mixc(paper, 0xFFE66E6E, 0.3)));
  // Text wins over scribbles; with neither, the note stays ruled but blank.
  if (text)
    text->paint(p, QPointF(26, 28));
  else if (scribble)
    paintScribbles(p, textures::inkFor(paper), seed);
  p.fillPath(textures::heartPath(276.6, height - 20.8, 11), colourOf(0xC8FF8CA0));
}

}  // namespace

QRgb textures::parsePaper(const QString& text, ItemKind kind) {
  QString t = text.trimmed();
  if (t.startsWith(u'#')) t.remove(0, 1);
  // Every character is checked first because toUInt answers 0 for text it cannot read, which would
  // turn a bad colour into black instead of the kind's default.
  const bool hex = t.size() == 6 && std::all_of(t.begin(), t.end(), [](QChar c) {
                     return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
                   });
  if (hex) return 0xFF000000u | t.toUInt(nullptr, 16);
  return kind == ItemKind::note ? 0xFFFFF4C2 : 0xFFFFFFFF;
}

double textures::luminance(QRgb c) {
  // Weighs the stored channel values as they are and ignores alpha; the result is 0..1.
  return (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0;
}

QRgb textures::inkFor(QRgb paper) {
  // paintNoteFront splits light from dark at the same 0.45; change both together, or the rules and
  // the ink will disagree about the paper.
  return luminance(paper) >= 0.45 ? 0xFF3A3446 : 0xFFFAF6EC;
}

QRgb textures::tone(QRgb c, double k) {
  // The result is opaque whatever alpha came in.
  return qRgba(channel(qRed(c) * k), channel(qGreen(c) * k), channel(qBlue(c) * k), 255);
}

QRgb textures::mixc(QRgb a, QRgb b, double t) {
  // t = 0 gives a and t = 1 gives b, alpha included: red 255 towards 120 at 0.22 is 225.3, so 225.
  auto lerp = [t](int x, int y) { return channel(x + (y - x) * t); };
  return qRgba(lerp(qRed(a), qRed(b)), lerp(qGreen(a), qGreen(b)), lerp(qBlue(a), qBlue(b)),
               lerp(qAlpha(a), qAlpha(b)));
}

void textures::paintPaper(QPainter& p, const QRectF& rect, QRgb colour, double grainAlpha) {
  p.fillRect(rect, colourOf(colour));
  const QImage grain = SceneAssets::paperGrain();
  if (grain.isNull()) return;
  // The default 0.07 gives 42.84, so 43, an opacity of about 0.17. A strength that rounds to 0
  // returns before the painter's state is touched.
  const int alpha = channel(grainAlpha * 255 * 2.4);
  if (alpha == 0) return;
  p.save();
  p.setOpacity(p.opacity() * alpha / 255.0);
  BlendScope overlay(p, Blend::overlay);
  ImageShader(grain, TileMode::repeat, TileMode::repeat).fillRect(p, rect);
  p.restore();
}

QPainterPath textures::heartPath(double x, double y, double s) {
  const double d = 0.9 * s;
  // Starts at the bottom tip, climbs the left side to the notch, then mirrors back down. The point
  // (x, y) lies between the two: for s = 11 the notch is 2.18 above it and the tip 4.16 below.
  QPainterPath path(QPointF(x, y + 0.42 * d));
  path.cubicTo(QPointF(x - 0.62 * s, y + 0.02 * d), QPointF(x - 0.52 * s, y - 0.55 * d),
               QPointF(x, y - 0.22 * d));
  path.cubicTo(QPointF(x + 0.52 * s, y - 0.55 * d), QPointF(x + 0.62 * s, y + 0.02 * d),
               QPointF(x, y + 0.42 * d));
  path.closeSubpath();
  return path;
}

double textures::artHash(int a, int b, int c) {
  return smath::hash24(a, b, c);
}

namespace {

struct NoteText {
  std::optional<TextLayout> layout;
  double height = kMinNoteH;
};

// sizeOnly: the height alone, without laying out again the lines that fit.
NoteText layNote(const QString& text, QRgb ink, double maxHeight, bool sizeOnly = false) {
  NoteText n;
  int lines = 0;
  if (!text.isEmpty()) {
    // The whole text is laid out first, without a line limit, since the height depends on the full
    // count.
    n.layout = noteText(text, ink, 0);
    lines = n.layout->lineCount();
  }
  n.height = textures::noteHeightOfLines(lines, maxHeight);
  // Only a capped height cuts lines: 10 lines need 284, and under a maximum of 240, floor(196.4 /
  // 23) = 8 are laid out again. An uncapped height always has room for its own lines.
  const int fit = int(std::floor((n.height - 43.6) / kLine));
  if (!sizeOnly && n.layout && lines > fit && fit >= 1) n.layout = noteText(text, ink, fit);
  return n;
}

struct DrawingFit {
  // These defaults are the card for a missing image: 240 × 196 with no picture area.
  double cardW = 240, cardH = 196, dw = 0, dh = 0;
};

DrawingFit fitDrawing(QSize image, double maxSide) {
  DrawingFit d;
  if (image.width() <= 0 || image.height() <= 0) return d;
  const double iw = image.width(), ih = image.height();
  // Leaves a 13 px border on each side and enlarges at most 1.6 times: 1000 × 500 with maxSide 300
  // scales by 0.274 to 274 × 137, on a 300 × 163 card.
  const double f = std::min({(maxSide - 26) / iw, (maxSide - 26) / ih, 1.6});
  d.dw = std::round(iw * f);
  d.dh = std::round(ih * f);
  d.cardW = d.dw + 26;
  d.cardH = d.dh + 26;
  // Only a picture small both ways gets a roomier card: 50 × 40 becomes 80 × 64 on 200 × 170. A
  // long, narrow one keeps its close border.
  if (d.dw < 160 && d.dh < 130) {
    d.cardW = std::max(d.cardW, 200.0);
    d.cardH = std::max(d.cardH, 170.0);
  }
  return d;
}

}  // namespace

double textures::noteHeight(const QString& text, double maxHeight) {
  // The ink is arbitrary, as colour has no part in the height.
  return layNote(text, 0xFF000000, maxHeight, true).height;
}

double textures::noteHeightOfLines(int lines, double maxHeight) {
  const double need = lines * kLine + 54;
  // Seven lines need 215 and get 216; eight need 238. A maxHeight below 216 does not shrink the
  // note.
  return need <= kMinNoteH ? kMinNoteH : std::min(std::ceil(need), std::max(maxHeight, kMinNoteH));
}

int textures::noteLines(const QString& text) {
  // Empty text counts as 0, as in layNote, so passing this count to noteHeightOfLines gives the
  // same height as noteHeight.
  return text.isEmpty() ? 0 : noteText(text, 0xFF000000, 0).lineCount();
}

QSizeF textures::drawingCardSize(QSize image, double maxSide) {
  const DrawingFit d = fitDrawing(image, maxSide);
  return {d.cardW, d.cardH};
}

SheetArt textures::makeNoteArt(QRgb paper, const QString& text, bool scribble, int seed,
                               const std::optional<Envelope>& envelope, double maxHeight, double scale) {
  const NoteText note = layNote(text, inkFor(paper), maxHeight);
  const std::optional<TextLayout>& layout = note.layout;
  const double height = note.height;

  SheetArt art;
  art.width = kNoteW;
  art.height = height;
  art.image = Picture::toImageInBands(2 * kNoteW, height, scale, [&](QPainter& p) {
    paintNoteFront(p, paper, height, layout ? &*layout : nullptr, scribble, seed);
    p.save();
    // Moving before clipping lets the clip and the envelope use the back's own coordinates, from x
    // 0.
    p.translate(kNoteW, 0);
    p.setClipRect(QRectF(0, 0, kNoteW, height));  // the back's patterns stay off the front
    envelope::paintEnvelopeBack(p, paper, envelope, seed, height);
    p.restore();
  });
  return art;
}

SheetArt textures::makeDrawingArt(QRgb paper, const QImage& image, int seed, double maxSide, double scale) {
  const bool drawing = !image.isNull() && image.width() > 0 && image.height() > 0;
  // An empty size makes fitDrawing answer its default card, on which the doodle is drawn.
  const DrawingFit fit = fitDrawing(drawing ? image.size() : QSize(), maxSide);
  const double cardW = fit.cardW, cardH = fit.cardH, dw = fit.dw, dh = fit.dh;
  SheetArt art;
  art.width = cardW;
  art.height = cardH;
  art.image = Picture::toImageInBands(2 * cardW, cardH, scale, [&](QPainter& p) {
    paintPaper(p, QRectF(0, 0, cardW, cardH), paper);
    if (drawing) {
      p.save();
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF((cardW - dw) / 2, (cardH - dh) / 2, dw, dh), image);
      p.restore();
    } else {
      QPainterPath doodle;
      for (int i = 0;; ++i) {
        const double a = i * 0.12;
        // Runs for 2.2 turns. The radius swings between 14 and 50, so the doodle reaches at most
        // 65 sideways and 45 up or down, inside the default card; the seed shifts its lobes.
        if (a >= 4.4 * std::numbers::pi) break;
        const double r = 32 + 18 * std::sin(2.3 * a + seed);
        const QPointF at(cardW / 2 + 1.3 * r * std::cos(a), cardH / 2 + 0.9 * r * std::sin(a));
        if (i == 0)
          doodle.moveTo(at);
        else
          doodle.lineTo(at);
      }
      QColor ink = colourOf(inkFor(paper));
      ink.setAlpha(120);
      strokePath(p, doodle, ink, 2.4);
      p.setPen(Qt::NoPen);
      p.setBrush(colourOf(mixc(paper, 0xFFFFAA3C, 0.6)));
      p.drawEllipse(QPointF(0.78 * cardW, 0.25 * cardH), 13, 13);
    }
    // The back is painted last, so this move needs no restore.
    p.translate(cardW, 0);
    paintPaper(p, QRectF(0, 0, cardW, cardH), tone(paper, 0.95));
  });
  return art;
}
