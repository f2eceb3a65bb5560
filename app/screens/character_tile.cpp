/*
 * Draws character tiles and the widgets around them. WalkFrames turns two awaited PNGs into images
 * and announces them through `changed`; WalkPreview and CharTile each own one, repaint on that
 * signal and start its timer from showEvent, because a tick that finds the owner hidden stops the
 * timer. A request number follows the pictures from setSources through _read, so results of an
 * older request are dropped. CharTile sorts a press into tap, long press or the "⋯" action with
 * flags shared by its press and release handlers. TileGrid computes cell positions from its width,
 * and Segments paints and reports a choice.
 */
#include "app/screens/character_tile.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

#include "app/core/launch.h"
#include "app/gfx/opacity_layer.h"
#include "app/ui/char_avatar.h"
#include "app/ui/icons.h"
#include "app/ui/picture_worker.h"
#include "app/ui/tokens.h"

namespace {

// Waits for a picture; a failed or empty one is none.
void whenReady(QFuture<QByteArray> png, QObject* context, std::function<void(std::optional<QByteArray>)> fn) {
  widgets::whenPng(std::move(png), context, [fn = std::move(fn)](const QByteArray& bytes, bool failed) {
    fn(failed || bytes.isEmpty() ? std::nullopt : std::optional(bytes));
  });
}

// A frame read on the kit's worker; one broken or past the faces' bound is the doll, none stays none.
QCoro::Task<std::optional<QImage>> readFrame(std::optional<QByteArray> bytes, QSize shown) {
  // A missing picture and an unreadable one differ on purpose: without a walk frame _tick doesn't
  // flip, while a broken one is replaced by the doll and does flip.
  if (!bytes) co_return std::nullopt;
  const picture_read::Read read = co_await picture_worker::read(std::move(*bytes), bounds::kFace, shown);
  co_return read ? read.image : widgets::defaultCharImage();
}

}  // namespace

// ---- WalkFrames ----

WalkFrames::WalkFrames(Timers& timers, QWidget* owner, double side)
    : QObject(owner),
      _timers(timers),
      _owner(owner),
      // Read at twice the side shown, for screens of two device pixels to one.
      _shown(QSize(int(std::ceil(side)), int(std::ceil(side))) * 2) {}

// The frames on show stay until both new pictures have been read, and loaded() doesn't fall back
// to false in between.
void WalkFrames::setSources(const QString& key, QFuture<QByteArray> stand, QFuture<QByteArray> walk) {
  // _keyed tells "nothing asked for yet" from an empty key, so a first call with an empty key
  // still loads.
  if (_keyed && key == _key) return;
  _keyed = true;
  _key = key;
  const int gen = ++*_gen;
  // The callbacks hold the counter weakly: a failed lock means this object is gone, a different
  // number means a later setSources took over. Either way they stop before touching a member.
  std::weak_ptr<int> alive = _gen;
  // Both pictures land together, so the preview never shows a walk without its stand.
  auto got = std::make_shared<std::optional<QByteArray>>();
  whenReady(stand, this, [this, alive, gen, got, walk](std::optional<QByteArray> s) {
    auto g = alive.lock();
    if (!g || *g != gen) return;
    *got = std::move(s);
    whenReady(walk, this, [this, alive, gen, got](std::optional<QByteArray> w) {
      auto g2 = alive.lock();
      if (!g2 || *g2 != gen) return;
      launch(_read(std::move(*got), std::move(w), gen), QStringLiteral("character frames"));
    });
  });
}

// The two reads run one after the other and nothing is stored until both are done. A newer request
// may finish first, so the number is compared after the last wait, right before the images are
// replaced.
QCoro::Task<> WalkFrames::_read(std::optional<QByteArray> stand, std::optional<QByteArray> walk, int gen) {
  std::optional<QImage> s = co_await alive(this, readFrame(std::move(stand), _shown));
  std::optional<QImage> w = co_await alive(this, readFrame(std::move(walk), _shown));
  if (*_gen != gen) co_return;  // newer pictures were asked for meanwhile
  _stand = std::move(s);
  _walk = std::move(w);
  _loaded = true;
  emit changed();
}

void WalkFrames::start() {
  // Every showEvent calls this, so a running timer is kept rather than doubled.
  if (_timer.active()) return;
  _timer = _timers.every(kStepMs, [this] { _tick(); });
}

void WalkFrames::_tick() {
  // A page left behind keeps its tiles: hidden, they stop until shown again (their showEvent starts them).
  if (!_owner || !_owner->isVisible()) {
    _timer.cancel();
    return;
  }
  // Without a walking frame there is nothing to switch to, so the tick neither flips nor asks for
  // a repaint.
  if (!_walk) return;
  _showWalk = !_showWalk;
  emit changed();
}

const QImage& WalkFrames::image() const {
  // The returned reference points into this object's own images, so it holds only until _read
  // stores the next pair. A missing walk falls back to the stand, and a missing stand to the doll,
  // which is made once and shared.
  if (_showWalk && _walk) return *_walk;
  if (_stand) return *_stand;
  static const QImage doll = widgets::defaultCharImage();
  return doll;
}

void WalkFrames::paint(QPainter& p, const QRectF& square) const {
  // The doll standing in for two missing pictures is not lifted, so it doesn't bob.
  const bool lifted = _showWalk && (_walk || _stand);
  CharAvatar::paintFitted(p, image(), square.translated(0, lifted ? -1.5 : 0));
}

// ---- WalkPreview ----

WalkPreview::WalkPreview(Timers& timers, double size, QWidget* parent)
    : QWidget(parent), _size(size), _frames(timers, this, size) {
  // Inside the constructor this virtual call runs WalkPreview's own sizeHint, which needs _size to
  // be set already. A size of 45.5 gives a widget of 46 x 46.
  setFixedSize(sizeHint());
  connect(&_frames, &WalkFrames::changed, this, qOverload<>(&QWidget::update));
}

QSize WalkPreview::sizeHint() const {
  return QSize(int(std::ceil(_size)), int(std::ceil(_size)));
}

void WalkPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  _frames.paint(p, QRectF(0, 0, _size, _size));
}

void WalkPreview::showEvent(QShowEvent*) {
  _frames.start();
}

// ---- CharTile ----

CharTile::CharTile(Timers& timers, double previewSize, QWidget* parent)
    : QWidget(parent), _timers(timers), _previewSize(previewSize), _frames(timers, this, previewSize) {
  connect(&_frames, &WalkFrames::changed, this, qOverload<>(&QWidget::update));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
}

void CharTile::setName(const QString& name) {
  if (name != _name) _name = name, update();
}
void CharTile::setSubtitle(const QString& subtitle) {
  if (subtitle != _subtitle) _subtitle = subtitle, update();
}
void CharTile::setSelected(bool selected) {
  if (selected != _selected) _selected = selected, update();
}
void CharTile::setBusy(bool busy) {
  if (busy == _busy) return;
  _busy = busy;
  // The early return above means the spinner is switched only on a real change of state.
  _spin.setOn(busy);
  update();
}
void CharTile::setDim(bool dim) {
  if (dim != _dim) _dim = dim, update();
}
void CharTile::setOnMore(std::function<void()> fn) {
  _onMore = std::move(fn);
  // Functions can't be compared, so this setter repaints on each call, unlike the ones above.
  update();
}

QRectF CharTile::frameRect() const {
  // The margin leaves space for the "⋯" button to stick out: a tile of 100 x 120 has its frame at
  // (6, 6), 88 x 108.
  return QRectF(rect()).adjusted(kOut, kOut, -kOut, -kOut);
}

QRectF CharTile::moreRect() const {
  const QRectF f = frameRect();
  // Taking kOut off again lands on the tile's own corner, so the button covers (0, 0) to (26, 26)
  // and overlaps the frame by 20 px each way.
  return QRectF(f.left() - kOut, f.top() - kOut, 26, 26);
}

bool CharTile::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (_onMore && moreRect().contains(help->pos()))
      QToolTip::showText(help->globalPos(), QStringLiteral("더 보기"), this);
    else
      QToolTip::hideText();
    // The tile answers every tooltip request itself, so QWidget's own tooltip handling doesn't
    // run.
    return true;
  }
  return QWidget::event(event);
}

void CharTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // A dimmed tile fades as one picture: its overlapping parts (shadow, face, marks) never show through
  // each other.
  if (_dim)
    OpacityLayer::draw(p, QRectF(rect()), 0.5, [this](QPainter& layer) { _paint(layer); });
  else
    _paint(p);
}

void CharTile::_paint(QPainter& p) const {
  const QRectF f = frameRect();
  QPainterPath face;
  // A selected face leaves room for its shadow; the marks sit on the face as drawn.
  const QRectF faceBox = _selected ? f.adjusted(1, 1, -3, -3) : f.adjusted(0.75, 0.75, -0.75, -0.75);
  if (_selected) {
    face.addRoundedRect(faceBox, 12, 12);
    // The shadow goes down first, 2 px right and down. Its right edge lies at f.right() - 3 + 2,
    // still 1 px inside the frame.
    p.fillPath(face.translated(2, 2), pal::c(pal::ink));
    p.fillPath(face, pal::c(pal::highlight));
    p.setPen(QPen(pal::c(pal::ink), 2));
  } else {
    face.addRoundedRect(faceBox, 12, 12);
    p.fillPath(face, pal::c(pal::white));
    p.setPen(QPen(pal::c(pal::faint), 1.5));
  }
  // The painter has no brush here, so this strokes the border only and leaves the fill as it is.
  // The box was inset by half the pen's width at least, which keeps the stroke inside the frame.
  p.drawPath(face);

  const QRectF inner = f.adjusted(4, 4, -4, -4);
  const QFont nameFont = ui::roundFont(textstyle::captionHeavy), subFont = ui::roundFont(textstyle::tiny);
  const QFontMetricsF nm(nameFont), sm(subFont);
  QStringList subLines;
  // Lines after the second are dropped before the height is measured, so the picture gives up room
  // only for lines that are drawn.
  if (!_subtitle.isEmpty()) subLines = _subtitle.split(u'\n').mid(0, 2);
  const double textH = nm.height() + subLines.size() * sm.height();
  const QRectF pictureBox(inner.left(), inner.top(), inner.width(), inner.height() - textH - 2);
  // The smallest of the three limits wins: a preview of 64 in a box of 80 x 60 is drawn at 60. A
  // tile too low for its text gives a negative height, which the lower bound turns into 0.
  const double side = std::max(0.0, std::min({_previewSize, pictureBox.width(), pictureBox.height()}));
  const QPointF c = pictureBox.center();
  if (_busy) {
    paper::paintSpinner(p, c, 22, 2, pal::c(pal::accent), _spin.nowMs());
  } else {
    _frames.paint(p, QRectF(c.x() - side / 2, c.y() - side / 2, side, side));
  }

  // This equals inner.bottom() - textH, so the last text line ends exactly at the inner edge.
  double y = pictureBox.bottom() + 2;
  p.setPen(pal::c(pal::ink));
  p.setFont(nameFont);
  p.drawText(QRectF(inner.left(), y, inner.width(), nm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
             nm.elidedText(_name, Qt::ElideRight, inner.width()));
  y += nm.height();
  p.setPen(pal::c(pal::muted));
  p.setFont(subFont);
  for (const QString& line : subLines) {
    p.drawText(QRectF(inner.left(), y, inner.width(), sm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
               sm.elidedText(line, Qt::ElideRight, inner.width()));
    y += sm.height();
  }

  if (_selected) {
    const QRectF check(faceBox.right() - 2 - 16, faceBox.top() + 2, 16, 16);
    QPainterPath disc;
    disc.addEllipse(check.adjusted(1, 1, -1, -1));
    // The white disc backs the check icon, so the picture underneath doesn't show through it.
    p.fillPath(disc, pal::c(pal::white));
    icons::paint(p, Icon::checkCircle, check, pal::c(pal::online));
  }
  if (_onMore) {
    // The circle drawn is 22 px wide while moreRect(), the area that takes the press, is 26.
    const QRectF m = moreRect().adjusted(2, 2, -2, -2);
    QPainterPath dot;
    dot.addEllipse(m);
    p.fillPath(dot, pal::c(pal::card));
    p.setPen(QPen(pal::c(pal::faint), 1.2));
    p.drawPath(dot);
    icons::paint(p, Icon::moreHoriz, m.adjusted(2, 2, -2, -2), pal::c(pal::ink));
  }
}

void CharTile::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A press on the button sets only _pressedMore and starts no hold timer, so it can end neither
  // as a tap nor as a long press.
  if (_onMore && moreRect().contains(event->position())) {
    _pressedMore = true;
    return;
  }
  _pressed = true;
  _held = false;
  _hold = _timers.once(kLongPressMs, [this] {
    if (!_pressed) return;
    // Set before the action runs, and also when there is none, so the release after a hold of
    // kLongPressMs is not taken for a tap as well.
    _held = true;
    if (_onLongPress) _onLongPress();
  });
}

void CharTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool inside = rect().contains(event->position().toPoint());
  // A press that began on the button ends here in any case; sliding off it before the release runs
  // nothing. The flag is cleared before the action is called.
  if (std::exchange(_pressedMore, false)) {
    if (_onMore && moreRect().contains(event->position())) _onMore();
    return;
  }
  if (!std::exchange(_pressed, false)) return;
  _hold.cancel();
  // _held is tested first so that it is reset whatever the other tests say. A busy tile ignores
  // taps, but its long press and "⋯" action still work.
  if (std::exchange(_held, false) || !inside || _busy) return;
  if (_onTap) _onTap();
}

void CharTile::showEvent(QShowEvent*) {
  _frames.start();
}

// ---- TileGrid ----

namespace {
constexpr int kGap = 4;
}

TileGrid::TileGrid(int columns, double aspect, QWidget* parent)
    : QWidget(parent), _columns(columns), _aspect(aspect) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask heightForWidth() only when the size policy says so.
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

void TileGrid::setTiles(const QList<CharTile*>& tiles) {
  for (CharTile* t : std::as_const(_tiles))
    if (!tiles.contains(t)) t->deleteLater(), t->hide();
  _tiles = tiles;
  for (CharTile* t : std::as_const(_tiles)) {
    t->setParent(this);
    // Changing a widget's parent hides it, so it has to be shown again.
    t->show();
  }
  // The grid's own size may stay the same, in which case no resize event would place the new
  // tiles.
  _place();
  updateGeometry();
}

int TileGrid::heightForWidth(int width) const {
  if (_tiles.isEmpty()) return 0;
  const double cell = (width - kGap * (_columns - 1)) / double(_columns);
  // Rounds up, so a partly filled last row counts. At width 320 with 3 columns, aspect 0.8 and 7
  // tiles, a cell is 104 wide and 130 high, and 3 rows with 2 gaps make 398.
  const int rows = int((_tiles.size() + _columns - 1) / _columns);
  return int(std::ceil(rows * cell / _aspect + (rows - 1) * kGap));
}

QSize TileGrid::sizeHint() const {
  return QSize(320, heightForWidth(320));
}

void TileGrid::resizeEvent(QResizeEvent*) {
  _place();
}

void TileGrid::_place() {
  const double cell = (width() - kGap * (_columns - 1)) / double(_columns);
  const double h = cell / _aspect;
  for (int i = 0; i < _tiles.size(); ++i) {
    const int r = i / _columns, c = i % _columns;
    // Positions are computed from the index in fractions and rounded only at the end, so rounding
    // errors don't add up across a row. With cells of 104 x 130, tile 4 of 3 columns sits at (108,
    // 134).
    const QPointF at(c * (cell + kGap), r * (h + kGap));
    _tiles[i]->setGeometry(QRectF(at, QSizeF(cell, h)).toRect());
  }
}

// ---- Segments ----

Segments::Segments(QList<std::pair<QString, QString>> segments, bool compact, QWidget* parent)
    : QWidget(parent), _segments(std::move(segments)), _compact(compact) {
  if (!_segments.isEmpty()) _value = _segments.first().first;
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Segments::setValue(const QString& value) {
  // Setting a value from code doesn't call _onChoose; only a click does. A value that no segment
  // has leaves none highlighted.
  if (value != _value) _value = value, update();
}

QSize Segments::sizeHint() const {
  const QFontMetricsF fm(ui::roundFont(_compact ? textstyle::captionStrong : textstyle::paragraphStrong));
  double w = 0;
  for (const auto& s : _segments)
    w = std::max(w, fm.horizontalAdvance(s.second));
  const double pad = _compact ? 12 : 20;
  // All segments get the width of the widest label: two compact ones with a widest label of 30
  // need (30 + 24) * 2 = 108.
  return QSize(int(std::ceil((w + 2 * pad) * _segments.size())), _compact ? 28 : 38);
}

QRect Segments::segmentRect(const QString& value) const {
  const int n = int(_segments.size());
  for (int i = 0; i < n; ++i)
    if (_segments[i].first == value) return QRect(width() * i / n, 0, width() / n, height());
  // An empty rectangle contains no point, so an unknown value can't be hit.
  return {};
}

void Segments::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  const double r = box.height() / 2;
  QPainterPath outline;
  outline.addRoundedRect(box, r, r);
  p.fillPath(outline, pal::c(pal::white));
  p.setFont(ui::roundFont(_compact ? textstyle::captionStrong : textstyle::paragraphStrong));
  for (const auto& [value, label] : _segments) {
    const QRectF seg = QRectF(segmentRect(value)).intersected(box);
    const bool on = value == _value;
    if (on) {
      p.save();
      // The clip rounds the outer ends of the filled segment to the outline's shape; restore()
      // lifts it again before the label is drawn.
      p.setClipPath(outline);
      p.fillRect(seg, pal::c(pal::ink));
      p.restore();
    }
    p.setPen(pal::c(on ? pal::white : pal::ink));
    p.drawText(seg, Qt::AlignCenter, label);
  }
  p.setPen(QPen(pal::c(pal::ink), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(outline);
}

void Segments::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (const auto& s : _segments)
    if (segmentRect(s.first).contains(event->position().toPoint())) {
      const QString value = s.first;  // the handler may change the segments' owner
      if (value != _value) {
        // The new value is in place before the handler runs, so value() already returns it there.
        // A click on the chosen segment reports nothing.
        setValue(value);
        if (_onChoose) _onChoose(value);
      }
      return;
    }
}
