/*
 * Draws the controls for the layers of a LayerDoc: a bar naming the active layer, and a panel with
 * a row per layer that opens in a sheet. Edits go into the document, and its changed signal leads
 * back to _sync, which copies the new state into the widgets; these keep display copies only.
 * Layers are addressed by id, because a row shows different layers over time. Deleting, sharing
 * and renaming may first ask in a dialog, and those coroutines hold the document by shared
 * pointer, so that they can finish after the panel has gone.
 */
#include "app/ui/layer_panel.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/launch.h"
#include "app/ui/anim.h"
#include "app/ui/dialogs.h"
#include "app/ui/overlay_host.h"
#include "app/ui/pad_parts.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

using pad_parts::IconButton;

namespace {

constexpr QRgb kShareOff = 0xFFB3AA98;
constexpr QRgb kShareOn = 0xFF3F8A2C;
constexpr QRgb kShareOnTint = 0xFFDFF3D6;
constexpr double kRowIcon = 20;
constexpr double kMoveSlop = 10;  // a hold that moves further is no long press

// Rounds to the nearest whole percent: 0.456 gives "46%".
QString percent(double opacity) {
  return QString::number(std::lround(opacity * 100)) + u'%';
}

const QString kShared = QStringLiteral("공유");
const QString kHidden = QStringLiteral("숨김");

// The bar's line: icon, word, the active layer's name, its tags, the counter and a chevron.
class BarOpener : public QAbstractButton {
 public:
  explicit BarOpener(QWidget* parent) : QAbstractButton(parent) {
    // Makes the button repaint when the pointer enters or leaves, which the underMouse() test in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  void setContent(const QString& name, const QStringList& tags, const QString& counter) {
    // The bar calls this on every change of the document, and many of those leave the line as it
    // is.
    if (name == _name && tags == _tags && counter == _counter) return;
    _name = name;
    _tags = tags;
    _counter = counter;
    setAccessibleName(QStringLiteral("레이어 ") + name);
    update();
  }
  const QString& name() const { return _name; }
  const QStringList& tags() const { return _tags; }
  const QString& counter() const { return _counter; }

  QSize sizeHint() const override { return {240, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(pal::a(pal::ink, isDown() ? 0.1 : 0.05));
      p.drawPath(paper::rounded(QRectF(rect()).adjusted(1.5, 1.5, 0, -1.5), 8.5, 0, 8.5, 0));
    }
    const double cy = height() / 2.0;
    // The left edge of what is still to be drawn. It moves right past each part: 12, then 38 after
    // the icon and its gap, then on by the word's width and 8 more.
    double x = 12;
    icons::paint(p, Icon::layers, QRectF(x, cy - 9, 18, 18), pal::c(pal::ink));
    x += 18 + 8;
    const QFont word = ui::roundFont(12.5);
    p.setFont(word);
    p.setPen(pal::c(pal::muted));
    const QString label = QStringLiteral("레이어");
    const double wordW = QFontMetricsF(word).horizontalAdvance(label);
    p.drawText(QRectF(x, 0, wordW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    x += wordW + 8;

    // From the right: chevron, counter; what is left holds the name and its tags.
    double right = width() - 8;
    icons::paint(p, Icon::expand, QRectF(right - 18, cy - 9, 18, 18), pal::c(pal::muted));
    right -= 18 + 4;
    const QFont countFont = ui::roundFont(12);
    const double countW = QFontMetricsF(countFont).horizontalAdvance(_counter);
    p.setFont(countFont);
    p.setPen(pal::c(pal::muted));
    p.drawText(QRectF(right - countW - 1, 0, countW + 1, height()), Qt::AlignVCenter | Qt::AlignRight,
               _counter);
    right -= countW + 8;

    // The tags are measured before the name is drawn, so that a long name is shortened and the
    // tags keep their room.
    double tagsW = 0;
    for (const QString& t : _tags)
      tagsW += pad_parts::tagWidth(t);
    const QFont nameFont = ui::roundFont(13, 800);
    const QFontMetricsF fm(nameFont);
    // With x at 80, right at 182 and tags 30 wide, the name gets 72. The lower bound of 0 covers a
    // bar too narrow for even the tags.
    const QString shown = fm.elidedText(_name, Qt::ElideRight, std::max(0.0, right - x - tagsW));
    p.setFont(nameFont);
    p.setPen(pal::c(pal::ink));
    const double nameW = fm.horizontalAdvance(shown);
    p.drawText(QRectF(x, 0, nameW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               shown);
    x += nameW;
    for (const QString& t : _tags)
      x += pad_parts::paintTag(p, x, cy, t);
  }

 private:
  QString _name, _counter;
  QStringList _tags;
};

// A thin upright line between the bar's opener and its add button.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(2, 24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The line is 1.5 wide in a widget of 2, which leaves 0.25 on both sides.
    p.fillRect(QRectF(0.25, 0, 1.5, 24), pal::c(pal::faint));
  }
};

// A layer's name: a tap selects it, holding it down renames it.
class NameArea : public QWidget {
 public:
  // Either may be left empty, as both are tested before the call.
  std::function<void()> onTap, onLongPress;

  explicit NameArea(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(40);
  }

  void setContent(const QString& name, bool visible, bool active, double opacity) {
    // Full opacity adds nothing, and 0.5 adds "50%" after two spaces. The test looks at the value
    // before rounding, so 0.996 still shows "100%".
    const QString suffix = opacity < 1 ? QStringLiteral("  ") + percent(opacity) : QString();
    // Compares the text and not the raw opacity, so a step that rounds to the same percent causes
    // no repaint.
    if (name == _name && visible == _visible && active == _active && suffix == _suffix) return;
    _name = name;
    _visible = visible;
    _active = active;
    _suffix = suffix;
    setAccessibleName(_name + _suffix);
    update();
  }
  // The name and its opacity as a reader sees them.
  QString shownText() const { return _name + _suffix; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont suffixFont = ui::roundFont(11);
    const double suffixW = _suffix.isEmpty() ? 0 : QFontMetricsF(suffixFont).horizontalAdvance(_suffix);
    const QFont nameFont = ui::roundFont(14, _active ? 800 : 500);
    const QFontMetricsF fm(nameFont);
    // Keeps 2 free at either side and the whole suffix: a width of 200 with a suffix of 30 leaves
    // 166 for the name.
    const QString shown = fm.elidedText(_name, Qt::ElideRight, std::max(0.0, width() - 4 - suffixW));
    p.setFont(nameFont);
    p.setPen(pal::c(_visible ? pal::ink : pal::muted));
    const double nameW = fm.horizontalAdvance(shown);
    p.drawText(QRectF(2, 0, nameW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               shown);
    if (!_suffix.isEmpty()) {
      p.setFont(suffixFont);
      p.setPen(pal::c(pal::muted));
      p.drawText(QRectF(2 + nameW, 0, suffixW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, _suffix);
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    // An accepted press makes this widget the receiver of the moves and the release that follow.
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    _pressAt = e->position();
    _pressed = true;
    _held = false;
    // Without a ticker no hold is timed, but a tap still works, since it depends on _pressed
    // alone.
    if (Ticker* t = Ticker::of(this)) {
      _timer = t->timers().once(LayerPanel::kLongPressMs, [this] {
        // The hold uses up the press, so letting go afterwards does not also select the layer.
        _pressed = false;
        _held = true;
        if (onLongPress) onLongPress();
      });
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    e->accept();
    // Measured in a straight line from the press: 6 across and 9 down is about 10.8, which is over
    // the limit. Past it the press is neither a hold nor a tap, even if the pointer comes back.
    if (_pressed && QLineF(e->position(), _pressAt).length() > kMoveSlop) {
      _pressed = false;
      _timer.cancel();
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    _timer.cancel();
    // Worked out before _pressed is cleared below. Letting go outside the name selects nothing.
    const bool tap = _pressed && !_held && rect().contains(e->position().toPoint());
    _pressed = false;
    // Called last, with the press already closed, because selecting a layer can bring the rows up
    // to date through the document's signal.
    if (tap && onTap) onTap();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) && onTap) {
      onTap();
      return;
    }
    // Keys not used here go on to the default handling.
    QWidget::keyPressEvent(e);
  }
  void hideEvent(QHideEvent* e) override {
    QWidget::hideEvent(e);
    // _sync hides the rows it no longer needs; a hold still running there must not open a rename
    // for a layer that is no longer shown.
    _timer.cancel();
    _pressed = false;
  }

 private:
  QString _name, _suffix;
  bool _visible = true, _active = false;
  QPointF _pressAt;
  bool _pressed = false, _held = false;
  TimerHandle _timer;
};

}  // namespace

// One layer in the panel. It acts on the id of the layer it shows.
class LayerRow : public QWidget {
 public:
  LayerRow(LayerPanel* panel, int index) : QWidget(panel), _panel(panel) {
    // The index only names the widget. Which layer the row shows is decided by showLayer.
    setObjectName(QStringLiteral("layer-row-%1").arg(index));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    _eye = new IconButton(Icon::eye, kRowIcon, {}, this);
    _name = new NameArea(this);
    _share = new IconButton(Icon::link, kRowIcon, {}, this);
    _up = new IconButton(Icon::collapse, kRowIcon, QStringLiteral("위로"), this);
    _down = new IconButton(Icon::expand, kRowIcon, QStringLiteral("아래로"), this);
    _bin = new IconButton(Icon::bin, kRowIcon, QStringLiteral("레이어 지우기"), this);
    _bin->setColour(pal::danger);
    row->addWidget(_eye);
    row->addSpacing(2);
    row->addWidget(_name, 1);
    for (IconButton* b : {_share, _up, _down, _bin})
      row->addWidget(b);

    // A plain pointer is enough here: the panel holds the document by shared pointer, and the row
    // is the panel's child.
    LayerDoc* doc = &panel->doc();
    // _id and _visible are read at the time of the click, not when connecting, as the same row may
    // show another layer by then.
    connect(_eye, &QAbstractButton::clicked, this, [this, doc] { doc->setVisible(_id, !_visible); });
    // The panel lists the top of the stack first while the document keeps it last, so up on screen
    // is +1 and down is -1.
    connect(_up, &QAbstractButton::clicked, this, [this, doc] { doc->moveLayer(_id, +1); });
    connect(_down, &QAbstractButton::clicked, this, [this, doc] { doc->moveLayer(_id, -1); });
    // Sharing and deleting go through the panel, which may have to ask first; the other buttons
    // act on the document at once.
    connect(_share, &QAbstractButton::clicked, this, [this] { _panel->_toggleShare(_id); });
    connect(_bin, &QAbstractButton::clicked, this, [this] { _panel->_delete(_id); });
    _name->onTap = [this, doc] { doc->select(_id); };
    _name->onLongPress = [this] { _renameLayer(); };
  }

  void showLayer(const auto& l, bool active, bool top, bool bottom, bool frames) {
    // Everything the row does later uses this id, so it has to be replaced together with the rest
    // of what is shown.
    _id = l.id;
    _visible = l.visible;
    // The row paints only its frame and background, and these depend on _active alone; the child
    // widgets look after their own repaints.
    const bool repaint = active != _active;
    _active = active;
    _eye->setIcon(l.visible ? Icon::eye : Icon::eyeOff);
    _eye->setTip(l.visible ? QStringLiteral("숨기기") : QStringLiteral("보이기"));
    _name->setContent(l.name, l.visible, active, l.opacity);
    // Sharing is between frames, so the button shows only when _sync found at least two.
    _share->setVisible(frames);
    _share->setColour(l.shared ? kShareOn : kShareOff);
    _share->setTint(l.shared ? std::optional<QRgb>(kShareOnTint) : std::nullopt);
    _share->setTip(l.shared ? QStringLiteral("두 장 공유 중 — 누르면 장마다 따로")
                            : QStringLiteral("두 장 공유 (몸통처럼 서 있기·걷기에 똑같이)"));
    _up->setEnabled(!top);
    _down->setEnabled(!bottom);
    if (repaint) update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal::c(_active ? pal::ink : pal::faint), metrics::outline));
    p.setBrush(pal::c(_active ? pal::highlight : pal::white));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
  }

 private:
  void _renameLayer() {
    QString name;
    for (const auto& l : _panel->doc().layers())
      if (l.id == _id) name = l.name;
    // The lambda captures nothing and gets all it needs as arguments, which are copied into the
    // coroutine. Captures would live in the temporary lambda, which is gone by the time the dialog
    // is answered.
    launch(
        [](QPointer<LayerPanel> panel, std::shared_ptr<LayerDoc> doc, QString id,
           QString name) -> QCoro::Task<> {
          const std::optional<QString> text = co_await LayerPanel::_rename(panel, name);
          // The document ignores an id that has gone, and an empty or unchanged name.
          if (text) doc->rename(id, *text);
        }(_panel, _panel->_doc, _id, name),
        QStringLiteral("layer rename"));
  }

  LayerPanel* _panel;
  QString _id;
  bool _visible = true, _active = false;
  IconButton *_eye, *_share, *_up, *_down, *_bin;
  NameArea* _name;
};

QString draw_pad::layerCounter(int layers) {
  return QStringLiteral("%1/%2").arg(layers).arg(LayerDoc::kMaxLayers);
}

// ---- LayerBar ----

LayerBar::LayerBar(std::shared_ptr<LayerDoc> doc, QWidget* parent) : QWidget(parent), _doc(std::move(doc)) {
  // The bar takes the width it is given but keeps its own height.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 4, 0);
  row->setSpacing(0);
  _opener = new BarOpener(this);
  _add = new IconButton(Icon::add, 20, QStringLiteral("레이어 추가"), this);
  row->addWidget(_opener, 1);
  row->addWidget(new Divider(this), 0, Qt::AlignVCenter);
  row->addSpacing(4);
  row->addWidget(_add, 0, Qt::AlignVCenter);
  connect(_opener, &QAbstractButton::clicked, this,
          [this] { launch(draw_pad::showLayerSheet(this, _doc), QStringLiteral("layer sheet")); });
  connect(_add, &QAbstractButton::clicked, this, [this] { _doc->addLayer(); });
  // With the bar as context, the connection ends when the bar is destroyed, though the document
  // may live on.
  connect(_doc.get(), &LayerDoc::changed, this, [this] { _sync(); });
  // No signal has come yet, so the first state is fetched here.
  _sync();
}

QAbstractButton* LayerBar::addButton() const {
  return _add;
}

QString LayerBar::nameText() const {
  // The cast holds because the constructor puts nothing but a BarOpener in _opener. The field has
  // the base type as BarOpener is local to this file.
  return static_cast<BarOpener*>(_opener)->name();
}

QStringList LayerBar::tags() const {
  return static_cast<BarOpener*>(_opener)->tags();
}

QString LayerBar::counterText() const {
  return static_cast<BarOpener*>(_opener)->counter();
}

void LayerBar::_sync() {
  const auto& active = _doc->active();
  QStringList tags;
  // An ordinary layer, visible and not shared, has no tags; a hidden shared one has both, shared
  // first.
  if (active.shared) tags << kShared;
  if (!active.visible) tags << kHidden;
  const int n = int(_doc->layers().size());
  static_cast<BarOpener*>(_opener)->setContent(active.name, tags, draw_pad::layerCounter(n));
  // Turned off at the limit and on again by the next sync after a layer goes.
  _add->setEnabled(n < LayerDoc::kMaxLayers);
}

void LayerBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pal::c(pal::faint), metrics::outline));
  p.setBrush(pal::c(pal::white));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
}

// ---- LayerPanel ----

LayerPanel::LayerPanel(std::shared_ptr<LayerDoc> doc, QWidget* parent)
    : QWidget(parent), _doc(std::move(doc)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 0, 12, 12);
  col->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(ui::plainLabel(QStringLiteral("레이어"), ui::roundFont(15.5, 800), pal::ink, this));
  _counter = ui::plainLabel(QString(), ui::roundFont(12), pal::muted, this);
  header->addWidget(_counter);
  header->addStretch(1);
  _addButton = new TextButton(QStringLiteral("추가"), pal::ink, this);
  _addButton->setIcon(Icon::add);
  _addButton->setAction([this] { _doc->addLayer(); });
  header->addWidget(_addButton);
  col->addLayout(header);
  col->addSpacing(6);

  // All the rows a document can need are made once, and _sync fills or hides them. Deleting a
  // layer therefore never destroys the row whose button is still handling the click.
  for (int i = 0; i < LayerDoc::kMaxLayers; ++i) {
    auto* row = new LayerRow(this, i);
    col->addWidget(row);
    col->addSpacing(4);
    _rows << row;
  }

  auto* opacity = new QHBoxLayout;
  opacity->setSpacing(8);
  opacity->addWidget(ui::plainLabel(QStringLiteral("투명도"), ui::roundFont(12.5), pal::muted, this));
  _opacity = new pad_parts::Slider(
      1,
      [](QPainter& p, const QRectF& t, double f) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal::c(pal::faint));
        p.drawRoundedRect(t, t.height() / 2, t.height() / 2);
        p.setBrush(pal::c(pal::accent));
        // f is the filled part of the track: at 0.5 a track 200 wide gets 100 in the accent
        // colour, over the faint bar drawn just before.
        p.drawRoundedRect(QRectF(t.left(), t.top(), t.width() * f, t.height()), t.height() / 2,
                          t.height() / 2);
      },
      this);
  _opacity->setObjectName(QStringLiteral("opacity"));
  _opacity->setAccessibleName(QStringLiteral("투명도"));
  _opacity->setInset(10);
  _opacity->setTrackHeight(4);
  opacity->addWidget(_opacity, 1);
  _opacityValue = ui::plainLabel(QString(), ui::roundFont(12.5), pal::ink, this);
  // A fixed width keeps the slider from changing length as the text goes from "5%" to "100%".
  _opacityValue->setFixedWidth(40);
  _opacityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  opacity->addWidget(_opacityValue);
  col->addSpacing(4);
  col->addLayout(opacity);
  // Each value while dragged is shown at once; the release makes the whole drag one undo step.
  connect(_opacity, &pad_parts::Slider::moved, this,
          [this](double v) { _doc->previewOpacity(_doc->active().id, v); });
  // Without this call a drag would stay a preview, as moved only ever calls previewOpacity.
  connect(_opacity, &pad_parts::Slider::released, this, [this] { _doc->commitOpacity(); });

  col->addSpacing(6);
  QLabel* hint = ui::plainLabel(QStringLiteral("이름을 길게 누르면 바꿔요 · 지우개·비우기는 지금 레이어에만"),
                                ui::roundFont(11.5), pal::muted, this);
  hint->setWordWrap(true);
  col->addWidget(hint);

  // This one connection renews rows, counter, add button and slider, whichever control or other
  // user of the document made the change.
  connect(_doc.get(), &LayerDoc::changed, this, [this] { _sync(); });
  _sync();
}

QString LayerPanel::counterText() const {
  return _counter->text();
}

void LayerPanel::_sync() {
  const auto& layers = _doc->layers();
  const int n = int(layers.size());
  const QString activeId = _doc->active().id;
  const bool frames = _doc->frames().size() >= 2;
  for (int i = 0; i < _rows.size(); ++i) {
    LayerRow* row = _rows[i];
    // Rows past the number of layers stay hidden until they are needed again.
    if (i >= n) {
      row->hide();
      continue;
    }
    // Turns the order round. With three layers, row 0 shows layers[2], the top, and row 2 shows
    // layers[0], the bottom; these two have their up and down button disabled in turn.
    const auto& l = layers[n - 1 - i];
    row->showLayer(l, l.id == activeId, i == 0, i == n - 1, frames);
    row->setVisible(true);
  }
  _counter->setText(draw_pad::layerCounter(n));
  _addButton->setEnabled(n < LayerDoc::kMaxLayers);
  // The slider belongs to the active layer, so choosing another layer moves it too.
  const double opacity = _doc->active().opacity;
  _opacity->setValue(opacity);
  // While the slider is held the label follows the slider's own value, otherwise the document's.
  _opacityValue->setText(percent(_opacity->held() ? _opacity->value() : opacity));
}

void LayerPanel::_delete(const QString& id) {
  // An empty layer has no drawing to lose, so it goes without a question.
  if (_doc->layerEmpty(id)) {
    _doc->removeLayer(id);
    return;
  }
  QString name;
  for (const auto& l : _doc->layers())
    if (l.id == id) name = l.name;
  // Only the wording differs for the last layer; a yes leads to the same removeLayer call in both
  // cases.
  const QString text = _doc->layers().size() == 1
                           ? QStringLiteral("마지막 레이어라 그림만 비울게요. 비울까요?")
                           : QStringLiteral("'") + name + QStringLiteral("' 을 지울까요? (되돌리기 가능)");
  // The id is copied into the coroutine. The reference passed in is the row's own _id, which
  // showLayer can overwrite while the question is open.
  launch(
      [](QPointer<LayerPanel> panel, std::shared_ptr<LayerDoc> doc, QString id,
         QString text) -> QCoro::Task<> {
        if (co_await _confirm(panel, text, true)) doc->removeLayer(id);
      }(this, _doc, id, text),
      QStringLiteral("layer delete"));
}

void LayerPanel::_toggleShare(const QString& id) {
  bool found = false, shared = false;
  QString name;
  for (const auto& l : _doc->layers())
    if (l.id == id) {
      found = true;
      shared = l.shared;
      name = l.name;
    }
  // The layer may have left the document, in which case there is nothing to share or to ask about.
  if (!found) return;
  // Ending sharing, or starting it while the other frame has nothing on this layer, happens at
  // once. Only starting it over a drawing in the other frame needs the question below, since that
  // drawing would be replaced.
  if (shared || !_doc->otherFrameHasContent(id)) {
    _doc->setShared(id, !shared);
    return;
  }
  const QString text = QStringLiteral("'") + name +
                       QStringLiteral(
                           "' 을 두 장이 같이 쓰게 할까요?\n지금 장의 그림으로 맞추고, 다른 장의 이 "
                           "레이어 그림은 사라져요 (되돌리기 가능).");
  launch(
      [](QPointer<LayerPanel> panel, std::shared_ptr<LayerDoc> doc, QString id,
         QString text) -> QCoro::Task<> {
        // Sets sharing to true instead of flipping it, so a layer that became shared while the
        // question was open stays shared.
        if (co_await _confirm(panel, text, false)) doc->setShared(id, true);
      }(this, _doc, id, text),
      QStringLiteral("layer share"));
}

QCoro::Task<bool> LayerPanel::_confirm(QWidget* context, QString text, bool destructive) {
  dialogs::ConfirmArgs args;
  // The text is taken by value, so the coroutine has its own copy and can move it on.
  args.text = std::move(text);
  args.destructive = destructive;
  co_return co_await dialogs::confirm(context, args);
}

QCoro::Task<std::optional<QString>> LayerPanel::_rename(QWidget* context, QString name) {
  dialogs::AskTextArgs args;
  args.title = QStringLiteral("레이어 이름");
  // The dialog starts from the present name, with its length limited to kMaxLayerName.
  args.initial = std::move(name);
  args.maxChars = kMaxLayerName;
  args.counter = true;
  args.ok = QStringLiteral("바꾸기");
  co_return co_await dialogs::askText(context, args);
}

// ---- the sheet ----

Popup* draw_pad::openLayerSheet(QWidget* context, std::shared_ptr<LayerDoc> doc) {
  OverlayHost* host = OverlayHost::of(context);
  // Checked before the panel is made, so no panel without a parent is left behind when there is no
  // host.
  if (!host) return nullptr;
  PopupOptions options;
  options.grabber = true;
  return host->openSheet(new LayerPanel(std::move(doc)), options);
}

QCoro::Task<> draw_pad::showLayerSheet(QWidget* context, std::shared_ptr<LayerDoc> doc) {
  Popup* popup = openLayerSheet(context, std::move(doc));
  if (!popup) co_return;
  // Waits only for the sheet to close and drops its result, as the edits have already gone to the
  // document.
  co_await popup->result();
}
