/*
 * Decides what the share controls say and where they sit, and paints their pictures. The functions
 * in the namespace hold no state: they turn plain values into a button look, a tile box, a title
 * or a list of indices, or draw with a painter handed in by the caller. paintTile builds on
 * paintImage and paintLivePill, and VideoBox uses paintImage too. The widgets keep their own image
 * and text, and their setters ask for a repaint that reads them back. SourceTile differs in that
 * its picture is cropped once at construction and then only drawn.
 */
#include "app/screens/share_parts.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/core/bidi.h"
#include "app/gfx/text_layout.h"
#include "app/ui/plain_text.h"
#include "app/ui/tokens.h"

namespace share_parts {

// The live share is tested first, so with both shares on the tooltip tells of the live one and
// leaves out the region. A region of 640 by 480 with 12 pictures sent ends in "(640×480, 12장)".
ButtonLook buttonLook(const ShareStatus& s) {
  if (s.live)
    return {Icon::castOff,
            QStringLiteral("라이브 끄기 (") + s.source + QStringLiteral(", 보는 사람 ") +
                QString::number(s.viewers) + u')',
            true};
  if (!s.region) return {Icon::cast, QStringLiteral("화면 공유 — 라이브(화면·창) 또는 구역 사진"), false};
  return {Icon::castOff,
          QStringLiteral("화면 공유 끄기 (") + QString::number(s.w) + QStringLiteral("×") +
              QString::number(s.h) + QStringLiteral(", ") + QString::number(s.sent) + QStringLiteral("장)"),
          true};
}

// Centres the tile on hx, with its bottom edge 10 above hy, and keeps it 4 from the left, right
// and top edges. For hx 400, hy 300 and width 1000 the box starts at (320, 194) and ends at y 290.
// With hy below 110 the top stays at 4, so the tile may cover the point.
QRectF tileRect(double hx, double hy, double width) {
  // The inner max keeps the upper bound from falling under 4 on a narrow layer; std::clamp needs
  // its low bound not above its high one.
  const double left = std::clamp(hx - kTileW / 2, 4.0, std::max(width - kTileW - 4, 4.0));
  const double top = std::max(hy - 106, 4.0);
  return QRectF(left, top, kTileW, kTileH);
}

// The order matters: a received feed wins even for the own user, and the region viewer is the
// fallback when no live picture applies.
Viewer chooseViewer(bool hasFeed, bool ownLiveOn, bool isOwn) {
  if (hasFeed) return Viewer::live;
  if (ownLiveOn && isOwn) return Viewer::ownLive;
  return Viewer::region;
}

// A missing renderer outranks the live flag, so a title never reads as connecting once the
// renderer is gone. The name is ignored when own is set.
QString liveTitle(bool own, const QString& name, bool hasRenderer, bool live) {
  QString t = (own ? QStringLiteral("내") : bidi::name(name)) + QStringLiteral(" 화면 · 라이브");
  if (!hasRenderer) return t + QStringLiteral(" — 끝났어요");
  if (!live) return t + QStringLiteral(" — 연결 중…");
  return t;
}

QString regionTitle(const QString& name, bool hasFeed) {
  QString t = bidi::name(name) + QStringLiteral(" 님의 화면");
  return hasFeed ? t : t + QStringLiteral(" — 공유가 끝났어요");
}

// Keeps indices into the given list, so they hold only while that list stays unchanged. A window
// whose name is blank after trimming is dropped, while a nameless screen stays and gets its text
// from sourceLabel.
PickerSections splitSources(const QList<PickerSource>& all) {
  PickerSections out;
  for (int i = 0; i < all.size(); ++i) {
    const PickerSource& s = all[i];
    if (!s.window)
      out.screens << i;
    else if (!s.name.trimmed().isEmpty())
      out.windows << i;
  }
  return out;
}

QString sourceLabel(const PickerSource& s) {
  return s.name.isEmpty() ? QStringLiteral("화면") : s.name;
}

// One scale serves both axes, the larger ratio for cover and the smaller for fit. A 1600×900 image
// in a 160×96 box is drawn about 170.7×96 with cover, losing some 5.3 on each side, and 160×90
// with fit, leaving 3 free above and below. Those free strips are not filled here, so the caller
// paints the background first.
void paintImage(QPainter& p, const QRectF& box, const QImage& image, bool cover, bool smooth) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0 || box.isEmpty()) return;
  const double k = cover ? std::max(box.width() / image.width(), box.height() / image.height())
                         : std::min(box.width() / image.width(), box.height() / image.height());
  const QSizeF size(image.width() * k, image.height() * k);
  const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                      size.height());
  p.save();
  // Only cover can reach past the box. Intersecting keeps a clip the caller has already set, such
  // as the rounded corners of paintTile.
  if (cover) p.setClipRect(box, Qt::IntersectClip);
  p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  p.drawImage(target, image);
  p.restore();
}

void paintLivePill(QPainter& p, const QPointF& at) {
  const TextLayout text(QStringLiteral("LIVE"), ui::roundStyle(textstyle::livePill, pal::c(pal::white)));
  // The padding matches the offsets below: 2 above and below the text, 11 to its left for the dot
  // and 6 to its right.
  const double h = text.height() + 4, w = text.width() + 17;
  const QRectF pill(at, QSizeF(w, h));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::c(pal::accent));
  p.drawRoundedRect(pill, h / 2, h / 2);
  p.setBrush(pal::c(pal::white));
  p.drawEllipse(QPointF(pill.left() + 6.5, pill.center().y()), 2.2, 2.2);
  text.paint(p, QPointF(pill.left() + 11, pill.top() + 2));
  p.restore();
}

void paintTile(QPainter& p, const QRectF& box, const QImage& frame, bool live) {
  constexpr double r = 8;
  QPainterPath clip;
  clip.addRoundedRect(box, r, r);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipPath(clip, Qt::IntersectClip);
  p.fillRect(box, Qt::black);
  paintImage(p, box, frame, true, false);
  if (!live) {
    const TextStyle style = ui::roundStyle(textstyle::smallSemibold, pal::c(pal::white));
    TextOptions one;
    one.maxWidth = box.width() - 8;
    one.maxLines = 1;
    one.align = Qt::AlignHCenter;
    const TextLayout text(QStringLiteral("연결 중…"), style, one);
    text.paint(p, QPointF(box.center().x() - text.width() / 2, box.center().y() - text.height() / 2));
  }
  paintLivePill(p, box.topLeft() + QPointF(5, 5));
  p.restore();
  // The outline is drawn after the rounded clip is dropped, which would otherwise trim it. The
  // inset of 0.6 is half the pen width, so the stroke stays within the box.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pal::c(pal::ink), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), r, r);
  p.restore();
}

}  // namespace share_parts

using namespace share_parts;

// ---- SourceTile ----

namespace {

constexpr double kThumbRadius = 8;
constexpr double kLabelGap = 6;

TextStyle labelStyle() {
  TextStyle s = ui::roundStyle(textstyle::noteSemibold, pal::c(pal::ink));
  s.height = 1.3;
  return s;
}

TextLayout labelLayout(const QString& text, double width) {
  TextOptions o;
  o.maxWidth = width;
  o.maxLines = 2;
  o.align = Qt::AlignHCenter;
  return TextLayout(text, labelStyle(), o);
}

// The thumbnail cut to 16:9 around its centre, so painting only scales.
QImage cropTo169(const QImage& in) {
  if (in.isNull() || in.width() <= 0 || in.height() <= 0) return {};
  int w = in.width(), h = in.width() * 9 / 16;
  if (h > in.height()) {
    h = in.height();
    w = std::max(1, in.height() * 16 / 9);
  }
  h = std::max(1, h);
  return in.copy((in.width() - w) / 2, (in.height() - h) / 2, w, h);
}

}  // namespace

// label() and the crop both rely on the source, so it has to be initialised before them.
SourceTile::SourceTile(const PickerSource& source, QWidget* parent)
    : QAbstractButton(parent), _source(source), _shown(cropTo169(source.thumb)) {
  setCursor(Qt::PointingHandCursor);
  setText(label());
  setToolTip(plain_text::tip(label()));
  setFixedSize(sizeHint());
}

QSize SourceTile::sizeHint() const {
  // Room for two lines whatever the name: the tiles of a row line up.
  const TextStyle label = labelStyle();
  const double line = label.size * label.height;
  return QSize(kWidth, int(std::ceil(kWidth * 9.0 / 16 + kLabelGap + 2 * line + 4)));
}

QRectF SourceTile::_thumbRect() const {
  return QRectF(0.5, 0.5, kWidth - 1, kWidth * 9.0 / 16);
}

void SourceTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF thumb = _thumbRect();
  QPainterPath clip;
  clip.addRoundedRect(thumb, kThumbRadius, kThumbRadius);
  p.save();
  p.setClipPath(clip);
  if (_shown.isNull()) {
    p.fillRect(thumb, pal::c(pal::thumbDark));
    const double side = 34;
    icons::paint(p, Icon::monitor,
                 QRectF(thumb.center().x() - side / 2, thumb.center().y() - side / 2, side, side),
                 pal::a(pal::white, 0.75));
  } else {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(thumb, _shown);
  }
  // Tinted inside the clip so the highlight follows the rounded corners; pressed takes precedence
  // over hovered.
  if (isDown() || underMouse()) p.fillRect(thumb, pal::a(pal::white, isDown() ? 0.18 : 0.08));
  p.restore();
  p.setPen(QPen(pal::c(underMouse() ? pal::accent : pal::ink), underMouse() ? 2 : 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(thumb, kThumbRadius, kThumbRadius);
  const TextLayout text = labelLayout(label(), kWidth - 4);
  text.paint(p, QPointF((kWidth - text.width()) / 2, thumb.bottom() + kLabelGap));
}

// ---- PictureBox ----

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PictureBox::setPicture(const QImage& picture) {
  // Compared before the old picture is overwritten. The wanted height depends only on the
  // picture's size, so a same-sized one needs a repaint but no new layout.
  const bool resized = picture.size() != _picture.size();
  _picture = picture;
  if (resized) updateGeometry();
  update();
}

void PictureBox::setEmptyText(const QString& text) {
  _empty = text;
  update();
}

// An 800×400 picture at width 480 asks for 240, a 200×100 one for just 100. Very flat pictures get
// at least 40, and 160 leaves room for the text when there is no picture.
int PictureBox::heightForWidth(int width) const {
  if (_picture.isNull() || _picture.width() <= 0) return 160;
  // Never larger than the picture itself: a small region stays sharp.
  const double w = std::min<double>(width, _picture.width());
  return std::max(40, int(std::ceil(w * _picture.height() / _picture.width())));
}

QSize PictureBox::sizeHint() const {
  return QSize(480, heightForWidth(480));
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect());
  if (_picture.isNull()) {
    const TextStyle style = ui::roundStyle(textstyle::leadMedium, pal::c(pal::muted));
    TextOptions o;
    o.maxWidth = area.width() - 16;
    o.align = Qt::AlignHCenter;
    const TextLayout text(_empty, style, o);
    text.paint(p, QPointF(area.center().x() - text.width() / 2, area.center().y() - text.height() / 2));
    return;
  }
  // The limit of 1.0 matches heightForWidth: a box larger than the picture leaves space around it
  // instead of enlarging it.
  const double k = std::min({area.width() / _picture.width(), area.height() / _picture.height(), 1.0});
  const QSizeF size(_picture.width() * k, _picture.height() * k);
  const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                      size.width(), size.height());
  QPainterPath clip;
  clip.addRoundedRect(target, 8, 8);
  p.setClipPath(clip);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, _picture);
}

// ---- VideoBox ----

VideoBox::VideoBox(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// No geometry update is needed, since the height follows from the width alone and not from the
// frame.
void VideoBox::setFrame(const QImage& frame, bool hasVideo) {
  _frame = frame;
  _hasVideo = hasVideo;
  update();
}

void VideoBox::setEmptyText(const QString& text) {
  _empty = text;
  update();
}

void VideoBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  QPainterPath clip;
  clip.addRoundedRect(box, 10, 10);
  p.setClipPath(clip);
  p.fillRect(box, Qt::black);
  // With video on but a null frame, paintImage draws nothing and the box stays plain black,
  // without the text.
  if (_hasVideo) {
    paintImage(p, box, _frame, false, false);
    return;
  }
  const TextStyle style = ui::roundStyle(textstyle::paragraphMedium, pal::a(pal::white, 0.8));
  TextOptions o;
  o.maxWidth = box.width() - 24;
  o.align = Qt::AlignHCenter;
  const TextLayout text(_empty, style, o);
  text.paint(p, QPointF(box.center().x() - text.width() / 2, box.center().y() - text.height() / 2));
}
