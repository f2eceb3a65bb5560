/*
 * Draws and lays out a chooser for an envelope's style and seal, with a tilted preview beside the
 * cells. A click on a cell only calls the owner's callback; the selection stays as it is until the
 * owner passes the resulting envelope to set(), which runs _sync() for contents and selection and
 * then _layout() for positions. heightForWidth() and _layout() share the width helpers and
 * constants at the top, so the height asked for matches the rows that get placed. Pictures are
 * rendered at the screen's pixel ratio, and their logical size is worked back from the image.
 */
#include "app/ui/envelope_picker.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/scene/envelope.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

namespace {

constexpr double kPad = 10, kPreviewCol = 96, kPreviewWidth = 88, kPreviewTilt = -0.07, kGap = 6;
constexpr double kCellH = 40, kCellRadius = 8, kCellGap = 4, kSeal = 34, kSealRadius = 17, kSelectMs = 120;

// Seal cells in one row spread over the width; a width too narrow for six wraps them onto more rows.
int sealsPerRow(double choicesWidth, int count) {
  // The added gap makes up for the last seal, which has none after it: 238 px gives 242 / 38, so 6
  // seals fit, while 178 px gives 182 / 38, so 4.
  const int fit = int((choicesWidth + kCellGap) / (kSeal + kCellGap));
  // The upper bound is at least 1 because std::clamp needs ordered bounds, and callers divide by
  // the result even when there are no seals.
  return std::clamp(fit, 1, std::max(1, count));
}

double choicesWidthFor(double width) {
  // A 360 px picker leaves 360 - 20 - 96 - 6 = 238 px for the cells.
  return std::max(0.0, width - 2 * kPad - kPreviewCol - kGap);
}

double scaleOf(const QWidget* w) {
  return envelope_picker::thumbScale(w->devicePixelRatioF());
}

}  // namespace

QString envelope_picker::styleName(const QString& style) {
  static const QHash<QString, QString> names{
      {QStringLiteral("basic"), QStringLiteral("기본")},
      {QStringLiteral("kraft"), QStringLiteral("크라프트")},
      {QStringLiteral("air"), QStringLiteral("항공우편")},
      {QStringLiteral("sakura"), QStringLiteral("벚꽃")},
      {QStringLiteral("night"), QStringLiteral("밤하늘")},
      {QStringLiteral("mint"), QStringLiteral("민트 체크")},
      {QStringLiteral("retro"), QStringLiteral("레트로 줄무늬")},
      {QStringLiteral("noir"), QStringLiteral("검정 + 금색")},
  };
  // An unknown style gets the name of "basic", so the result is never blank.
  return names.value(style, names.value(QStringLiteral("basic")));
}

QString envelope_picker::sealName(const QString& seal) {
  static const QHash<QString, QString> names{
      {QStringLiteral("heart"), QStringLiteral("하트")},
      {QStringLiteral("star"), QStringLiteral("별")},
      {QStringLiteral("flower"), QStringLiteral("꽃")},
      {QStringLiteral("smile"), QStringLiteral("스마일")},
      {QStringLiteral("wax"), QStringLiteral("왁스 실링")},
      {QStringLiteral("none"), QStringLiteral("없음")},
  };
  return names.value(seal, names.value(QStringLiteral("heart")));
}

QString envelope_picker::caption(const Envelope& envelope) {
  const QString style = styleName(envelope.style);
  if (envelope.seal == QLatin1String("none")) return style;
  return style + QStringLiteral(" · ") + sealName(envelope.seal);
}

double envelope_picker::cellWidth(double choicesWidth) {
  // The 12 is the three 4 px gaps between four cells and must follow kCellGap: 238 px gives cells
  // of 56.5.
  return (choicesWidth - 12) / 4;
}

double envelope_picker::styleThumbWidth(double cellWidth) {
  return std::clamp(cellWidth - 8, 30.0, 52.0);
}

double envelope_picker::thumbScale(double devicePixelRatio) {
  // Written as a negated test so that NaN takes this branch too, along with zero and negative
  // ratios.
  if (!(devicePixelRatio > 0)) return 2;
  return std::clamp(devicePixelRatio, 1.0, 3.0);
}

// ---- EnvelopeThumb ----

EnvelopeThumb::EnvelopeThumb(std::optional<Envelope> envelope, QRgb paper, double width, double tilt,
                             QWidget* parent)
    : QWidget(parent), _envelope(std::move(envelope)), _paper(paper), _width(width), _tilt(tilt) {
  // Mouse events pass through to the widget below, so a picture inside a cell does not swallow the
  // cell's click.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
}

void EnvelopeThumb::setPictureWidth(double width) {
  // _layout() calls this on each pass; an unchanged width must not cost another rendering and
  // resize.
  if (std::abs(width - _width) < 0.01) return;
  _width = width;
  setFixedSize(sizeHint());
  update();
}

void EnvelopeThumb::set(std::optional<Envelope> envelope, QRgb paper) {
  if (envelope == _envelope && paper == _paper) return;
  _envelope = std::move(envelope);
  _paper = paper;
  update();
}

// Renders the picture just to learn its height, with the same arguments as paintEvent(), so the
// size reserved is the size drawn. The image is in device pixels, hence the division by scale.
QSizeF EnvelopeThumb::_pictureSize() const {
  const double scale = scaleOf(this);
  const QImage img = envelope::envelopeImage(_envelope, _paper, _width, scale);
  return QSizeF(_width, img.height() / scale);
}

QSize EnvelopeThumb::sizeHint() const {
  const QSizeF s = _pictureSize();
  // The box that encloses the turned picture; abs() keeps both terms positive for a negative tilt.
  // A picture of 88 x 60 turned by -0.07 needs 91.98 x 66.01, rounded up to 92 x 67 so that no
  // corner is cut.
  const double c = std::abs(std::cos(_tilt)), sn = std::abs(std::sin(_tilt));
  return QSize(int(std::ceil(s.width() * c + s.height() * sn)),
               int(std::ceil(s.height() * c + s.width() * sn)));
}

void EnvelopeThumb::paintEvent(QPaintEvent*) {
  const double scale = scaleOf(this);
  const QImage img = envelope::envelopeImage(_envelope, _paper, _width, scale);
  const QSizeF s(_width, img.height() / scale);
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  // With the origin at the widget's centre, the rotation turns the picture about its own middle.
  // QPainter wants degrees: -0.07 radians is about -4.
  p.translate(QRectF(rect()).center());
  p.rotate(_tilt * 180 / M_PI);
  p.drawImage(QRectF(-s.width() / 2, -s.height() / 2, s.width(), s.height()), img);
}

// ---- SealThumb ----

SealThumb::SealThumb(const QString& seal, QWidget* parent) : QWidget(parent), _seal(seal) {
  setFixedSize(26, 26);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SealThumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(0, 0, 26, 26), envelope::sealImage(_seal, scaleOf(this)));
}

// ---- EnvelopeChoice ----

EnvelopeChoice::EnvelopeChoice(const QString& label, double radius, QWidget* child, QWidget* parent)
    : QAbstractButton(parent), _radius(radius), _child(child) {
  setCheckable(true);  // announced with its selected state
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  // The cell becomes the child's owner, so callers can pass a widget made without a parent.
  child->setParent(this);
  child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The one place where the checked state changes: nextCheckState() is empty, so a click by itself
// leaves it alone. Checked state and fade start together here.
void EnvelopeChoice::setSelected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  setChecked(selected);
  _sel.to(selected ? 1 : 0, kSelectMs);
}

void EnvelopeChoice::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  centreChild();
}

// Must be called again when the child's size hint changes, since a cell that keeps its own size
// gets no resize event.
void EnvelopeChoice::centreChild() {
  const QSize s = _child->sizeHint();
  _child->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void EnvelopeChoice::paintEvent(QPaintEvent*) {
  const double t = _sel.value();
  if (t <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The right and bottom edges give up 1.5 px more for the shadow, which is the same shape moved
  // by 1.5. In a 40 px high cell the face spans 0.75 to 37.75 and the shadow 2.25 to 39.25.
  const QRectF face = QRectF(rect()).adjusted(0.75, 0.75, -2.25, -2.25);
  QPainterPath path;
  path.addRoundedRect(face, _radius, _radius);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::a(pal::ink, t));
  p.drawPath(path.translated(1.5, 1.5));
  p.setBrush(pal::a(pal::highlight, t));
  p.drawPath(path);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(pal::a(pal::ink, t), metrics::outline));
  p.drawPath(path);
}

// ---- EnvelopePicker ----

EnvelopePicker::EnvelopePicker(const Envelope& envelope, QRgb paper, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), _envelope(envelope.norm()), _paper(paper), _onChanged(std::move(onChanged)) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  _preview = new EnvelopeThumb(_envelope, paper, kPreviewWidth, kPreviewTilt, this);
  TextStyle capStyle;
  capStyle.size = 11;
  capStyle.colour = pal::c(pal::muted);
  capStyle.height = 1.3;
  _caption = new WrapLabel(QString(), capStyle, this);
  _caption->setMaxLines(2);
  _caption->setAlignment(Qt::AlignHCenter);
  for (const QString& style : Envelope::styles()) {
    // The width of 40 holds only until the first _layout() sets the real one.
    auto* thumb = new EnvelopeThumb(Envelope{style, _envelope.seal}, paper, 40);
    auto* cell = new EnvelopeChoice(envelope_picker::styleName(style) + QStringLiteral(" 봉투"), kCellRadius,
                                    thumb, this);
    connect(cell, &QAbstractButton::clicked, this, [this, style] {
      // Only the style is reported; the null seal means that it stays. _envelope is left for set()
      // to change.
      if (_onChanged) _onChanged(style, std::nullopt);
    });
    _styles.append(cell);
  }
  for (const QString& seal : Envelope::seals()) {
    auto* cell = new EnvelopeChoice(QStringLiteral("스티커 ") + envelope_picker::sealName(seal), kSealRadius,
                                    new SealThumb(seal), this);
    connect(cell, &QAbstractButton::clicked, this, [this, seal] {
      if (_onChanged) _onChanged(std::nullopt, seal);
    });
    _seals.append(cell);
  }
  // Needs the preview, the caption and all cells to exist, so it comes last.
  _sync();
}

void EnvelopePicker::set(const Envelope& envelope, QRgb paper) {
  const Envelope e = envelope.norm();
  // Lets the owner hand back the same envelope at no cost; both sides are compared in their norm()
  // form.
  if (e == _envelope && paper == _paper) return;
  _envelope = e;
  _paper = paper;
  _sync();
  // The new caption may take another number of lines, so positions are worked out again after the
  // text is set.
  _layout();
}

QString EnvelopePicker::captionText() const {
  return _caption->text();
}

void EnvelopePicker::_sync() {
  _preview->set(_envelope, _paper);
  _preview->setAccessibleName(QStringLiteral("봉투 미리보기 ") + envelope_picker::caption(_envelope));
  _caption->setText(envelope_picker::caption(_envelope));
  for (int i = 0; i < _styles.size(); ++i) {
    // Cells are matched to styles by index, which relies on the constructor adding them in the
    // order of Envelope::styles().
    const QString style = Envelope::styles()[i];
    _styles[i]->setSelected(style == _envelope.style);
    // Each style is shown with the current seal, so a change of seal redraws all style pictures.
    // The cast holds because the constructor puts an EnvelopeThumb in each style cell.
    static_cast<EnvelopeThumb*>(_styles[i]->child())->set(Envelope{style, _envelope.seal}, _paper);
  }
  for (int i = 0; i < _seals.size(); ++i)
    _seals[i]->setSelected(Envelope::seals()[i] == _envelope.seal);
  update();
}

int EnvelopePicker::heightForWidth(int width) const {
  const int perRow = sealsPerRow(choicesWidthFor(width), int(_seals.size()));
  // Division rounded up: 6 seals at 4 per row make 9 / 4 = 2 rows.
  const int sealRows = int((_seals.size() + perRow - 1) / perRow);
  // Counts two rows of style cells, as _layout() places eight styles four to a row. At 360 px wide
  // this is 80 + 4 + 6 + 34 + 0 + 2 = 126.
  const double choices = 2 * kCellH + kCellGap + kGap + sealRows * kSeal + (sealRows - 1) * kCellGap + 2;
  const double previewCol = _preview->sizeHint().height() + 4 + _caption->heightForWidth(int(kPreviewCol));
  return int(std::ceil(2 * kPad + std::max(choices, previewCol)));
}

QSize EnvelopePicker::sizeHint() const {
  return QSize(360, heightForWidth(360));
}

void EnvelopePicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layout();
}

void EnvelopePicker::_layout() {
  // Preview column.
  const QSize ps = _preview->sizeHint();
  _preview->setGeometry(int(kPad + (kPreviewCol - ps.width()) / 2), int(kPad), ps.width(), ps.height());
  const int capH = _caption->heightForWidth(int(kPreviewCol));
  _caption->setGeometry(int(kPad), int(kPad + ps.height() + 4), int(kPreviewCol), capH);
  // Choices.
  const double x0 = kPad + kPreviewCol + kGap;
  const double W = choicesWidthFor(width());
  const double c = envelope_picker::cellWidth(W);
  const double thumbW = envelope_picker::styleThumbWidth(c);
  for (int i = 0; i < _styles.size(); ++i) {
    const double x = x0 + (i % 4) * (c + kCellGap);
    const double y = kPad + (i / 4) * (kCellH + kCellGap);
    // The picture is sized before its cell is placed, so that centring uses the new size hint.
    static_cast<EnvelopeThumb*>(_styles[i]->child())->setPictureWidth(thumbW);
    _styles[i]->setGeometry(QRectF(x, y, c, kCellH).toRect());
    _styles[i]->centreChild();
  }
  const double sealsY = kPad + 2 * kCellH + kCellGap + kGap;
  const int perRow = sealsPerRow(W, int(_seals.size()));
  // Spreads the spare width between the seals, 34 / 5 = 6.8 px for six in 238. A single seal per
  // row would divide by zero. A shorter last row keeps the same gap and so lines up with the row
  // above.
  const double gap = perRow > 1 ? (W - perRow * kSeal) / (perRow - 1) : 0;
  for (int i = 0; i < _seals.size(); ++i)
    _seals[i]->setGeometry(
        QRectF(x0 + (i % perRow) * (kSeal + gap), sealsY + (i / perRow) * (kSeal + kCellGap), kSeal, kSeal)
            .toRect());
}

void EnvelopePicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pal::c(pal::ink), metrics::outline));
  p.setBrush(pal::c(0xFFFFF9EC));
  // The stroke is centred on this edge, so the inset keeps its outer half inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
}
