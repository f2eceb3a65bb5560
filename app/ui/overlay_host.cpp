/*
 * Opens sheets, dialogs and menus as child widgets that cover the whole host, and hands their
 * results to waiting coroutines. An open call builds a Popup, which wraps the content in a scroll
 * area on a painted frame, places it, moves the focus and starts the opening animation; the host
 * then lists it. Each animation step places the frame again. Closing goes through finish(), which
 * takes the popup off the host's list, gives the focus back and resumes the waiters, while the
 * popup itself lives on until its fade ends.
 */
#include "app/ui/overlay_host.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

constexpr QRgb kBarrier = 0x8A000000;
constexpr double kDialogOpenMs = 150;

// The paper behind a popup's content.
class PopupFrame : public QWidget {
 public:
  PopupFrame(Popup::Kind kind, bool grabber, bool bare, QWidget* parent)
      : QWidget(parent), _kind(kind), _grabber(grabber), _bare(bare) {}

  // Space the frame keeps around its content.
  QMargins inner() const {
    if (_bare) return {};
    switch (_kind) {
      case Popup::Kind::sheet:
        return QMargins(0, _grabber ? 22 : 8, 0, 0);
      case Popup::Kind::dialog:
        // The right and bottom margins add the shadow's width, since paintEvent() draws the face
        // that much smaller to fit the shadow in.
        return QMargins(2, 2, int(metrics::dialog.shadow) + 2, int(metrics::dialog.shadow) + 2);
      case Popup::Kind::menu:
        return QMargins(2, 6, 4, 8);
    }
    return {};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (_bare) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    switch (_kind) {
      case Popup::Kind::sheet: {
        const double rad = metrics::sheet.radius;
        // The face runs two radii past the widget's bottom, so its lower outline is cut off and
        // the sheet seems to rise from the window's edge.
        QPainterPath face = paper::rounded(r.adjusted(0, 0, 0, rad * 2), rad, rad, 0, 0);
        paper::paintFace(p, face, pal::page, 0);
        if (_grabber) {
          const auto& m = metrics::sheet;
          p.setPen(Qt::NoPen);
          p.setBrush(pal::c(pal::faint));
          p.drawRoundedRect(QRectF(width() / 2.0 - m.grabberW / 2, 10, m.grabberW, m.grabberH), 2, 2);
        }
        break;
      }
      case Popup::Kind::dialog: {
        const double s = metrics::dialog.shadow;
        QPainterPath face;
        face.addRoundedRect(r.adjusted(0, 0, -s, -s), metrics::dialog.radius, metrics::dialog.radius);
        paper::paintFace(p, face, pal::card, s);
        break;
      }
      case Popup::Kind::menu: {
        QPainterPath face;
        face.addRoundedRect(r.adjusted(0, 0, -2, -2), 10, 10);
        paper::paintFace(p, face, pal::card, 2);
        break;
      }
    }
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }

 private:
  Popup::Kind _kind;
  bool _grabber;
  bool _bare;
};

// One row of a menu.
class MenuRow : public QAbstractButton {
 public:
  MenuRow(const MenuEntry& entry, QWidget* parent) : QAbstractButton(parent), _entry(entry) {
    setText(entry.label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(entry.label);
  }
  QSize sizeHint() const override {
    // Painting leaves 16 before the text and 12 after it, so 36 has 8 to spare; an icon takes 18
    // and a gap of 8. Text 60 wide with an icon asks for 60 + 26 + 36 = 122.
    const QFontMetricsF fm(ui::roundFont(14, 700));
    const double icon = _entry.icon == Icon::none ? 0 : 26;
    return QSize(int(fm.horizontalAdvance(text()) + icon + 36), 40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(pal::c(pal::highlight));
      p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
    }
    const QColor ink = pal::c(_entry.danger ? pal::danger : pal::ink);
    double x = 16;
    if (_entry.icon != Icon::none) {
      icons::paint(p, _entry.icon, QRectF(x, height() / 2.0 - 9, 18, 18), ink);
      x += 26;
    }
    p.setFont(ui::roundFont(14, 700));
    p.setPen(ink);
    p.drawText(QRectF(x, 0, width() - x - 12, height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
  }

 private:
  MenuEntry _entry;
};

int naturalHeight(QWidget* w, int width) {
  // A pending layout is settled first, or the hint could still miss rows added a moment ago.
  if (QLayout* l = w->layout()) l->activate();
  return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

}  // namespace

// ---- Popup ----

Popup::Popup(OverlayHost* host, Kind kind, QWidget* content, PopupOptions options, QRect anchor)
    : QWidget(host),
      _kind(kind),
      _options(options),
      _anchor(anchor),
      _frame(new PopupFrame(kind, options.grabber, kind == Kind::dialog && options.bareWidth > 0, this)),
      _content(content),
      _shown(this, 0, [this] { _step(); }) {
  setFocusPolicy(Qt::StrongFocus);
  auto* box = new QVBoxLayout(_frame);
  box->setContentsMargins(static_cast<PopupFrame*>(_frame)->inner());
  _scroll = new QScrollArea(_frame);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  content->setParent(nullptr);
  _scroll->setWidget(content);
  // setWidget() turns this property on, so it can be turned off only after that call; the content
  // would otherwise hide the frame's paper.
  content->setAutoFillBackground(false);
  content->installEventFilter(this);
  box->addWidget(_scroll);
  // Read before _focusFirst() moves the focus, for finish() to give it back.
  _focusBefore = QApplication::focusWidget();
  setGeometry(host->rect());
  show();
  raise();
  _place();
  _focusFirst();
  _shown.to(1, kind == Kind::sheet ? metrics::sheet.openMs : kDialogOpenMs);
}

Popup::~Popup() {
  if (_state->done) return;
  // Gone without a close (its host went away): the waiters hear nothing, once the stack has unwound.
  _state->done = true;
  // The timers hang on qApp, not on this popup, and carry bare handles, so they still fire after
  // it is gone. The value stays empty, which is what the waiters then read.
  auto waiters = std::move(_state->waiters);
  for (auto h : waiters)
    QTimer::singleShot(0, qApp, [h] { h.resume(); });
}

Popup* Popup::of(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* p = qobject_cast<Popup*>(const_cast<QWidget*>(w))) return p;
  return nullptr;
}

bool Popup::maybeClose(std::any result) {
  if (_state->done) return false;
  if (_guard && !_guard()) return false;
  finish(std::move(result));
  return true;
}

void Popup::finish(std::any result) {
  if (_state->done) return;
  // Set first, since the signals, the focus change and the resumed coroutines below may call back
  // into here; a second finish() then returns at once and the first value stands.
  _state->done = true;
  _state->value = std::move(result);
  _closing = true;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The host forgets the popup before finished() is emitted, so a listener already sees the lower
  // count.
  if (auto* host = qobject_cast<OverlayHost*>(parentWidget())) host->_closed(this);
  if (_focusBefore && _focusBefore->isVisible()) _focusBefore->setFocus(Qt::OtherFocusReason);
  emit finished();
  _shown.to(0, _kind == Kind::sheet ? metrics::sheet.openMs * 0.8 : kDialogOpenMs, Ease::outCubic);
  // Waiters run now, in the call that closed it; the popup fades out and goes by itself.
  auto waiters = std::move(_state->waiters);
  for (auto h : waiters)
    h.resume();
}

QRect Popup::frameRect() const {
  return _frame->geometry();
}

void Popup::_step() {
  _place();
  update();
  // The value is also 0 at the start of opening, so _closing must tell the two ends apart.
  if (_closing && _shown.value() <= 0) deleteLater();
}

void Popup::_place() {
  if (!_content) return;
  const QRect area = rect();
  const QMargins in = static_cast<PopupFrame*>(_frame)->inner();
  const double t = _shown.value();
  switch (_kind) {
    case Kind::sheet: {
      const int w = std::min(area.width(), 640);
      const int natural =
          naturalHeight(_content, _measureWidth(w - in.left() - in.right())) + in.top() + in.bottom();
      const int h = std::min(natural, int(area.height() * metrics::sheet.maxHeightRatio));
      // bottom() is one less than the height here, hence the + 1. In a host 800 high, a sheet 300
      // high starts at y 800, is at 650 with t at 0.5 and ends at 500.
      const int y = area.bottom() + 1 - int(h * t);
      _frame->setGeometry((area.width() - w) / 2, y, w, h);
      break;
    }
    case Kind::dialog: {
      if (_options.bareWidth > 0) {
        const int edge = _options.bareEdge;
        const int w = std::max(120, std::min(area.width() - 2 * edge, _options.bareWidth));
        const int h = std::min(naturalHeight(_content, w), area.height() - 2 * edge);
        const int lift = int((1 - t) * 12);
        _frame->setGeometry((area.width() - w) / 2, (area.height() - h) / 2 + lift, w, h);
        break;
      }
      const int maxW = std::max(
          200, std::min(area.width() - 2 * int(metrics::dialog.sideMargin), int(metrics::dialog.maxWidth)));
      const int want = _content->sizeHint().width() + in.left() + in.right();
      // std::clamp needs its low bound to be no higher than its high one, so 280 gives way in a
      // small window: with maxW at 200 the dialog is 200 wide.
      const int w = std::clamp(want, std::min(280, maxW), maxW);
      const int natural =
          naturalHeight(_content, _measureWidth(w - in.left() - in.right())) + in.top() + in.bottom();
      const int h = std::min(natural, area.height() - 2 * int(metrics::dialog.sideMargin));
      const int lift = int((1 - t) * 12);
      _frame->setGeometry((area.width() - w) / 2, (area.height() - h) / 2 + lift, w, h);
      break;
    }
    case Kind::menu: {
      const int w = std::max(160, _content->sizeHint().width() + in.left() + in.right());
      const int h = std::min(naturalHeight(_content, w) + in.top() + in.bottom(), area.height() - 16);
      // The menu's right edge meets the anchor's: an anchor from 300 to 340 has right() 339, so a
      // menu 160 wide starts at 180 if the host has the room. The inner max keeps the upper bound
      // from falling below 8 in a narrow host.
      int x = std::clamp(_anchor.right() + 1 - w, 8, std::max(8, area.width() - w - 8));
      int y = _anchor.bottom() + 4;
      // Too low, it goes above the anchor: in a host 600 high, an anchor from 560 to 590 gives y
      // 593, and a menu 200 high moves to 560 - 200 - 4 = 356.
      if (y + h > area.height() - 8) y = std::max(8, _anchor.top() - h - 4);
      _frame->setGeometry(x, y, w, h);
      break;
    }
  }
}

int Popup::_measureWidth(int width) const {
  // Wrapped text measured at the full width would not fit once the scroll bar takes its share, and the
  // scroll bar would then stay: measure as if it were there.
  const int bar = _scroll ? _scroll->verticalScrollBar()->sizeHint().width() : 0;
  return std::max(1, width - bar);
}

void Popup::_focusFirst() {
  if (_kind == Kind::menu) {
    setFocus(Qt::PopupFocusReason);
    return;
  }
  const auto children = _content->findChildren<QWidget*>();
  for (QWidget* w : children) {
    // Buttons are passed over, so the focus goes to the first other child that takes it by Tab.
    // With no such child the popup takes it itself, so that Esc still comes to keyPressEvent().
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this) &&
        !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QScrollBar*>(w)) {
      w->setFocus(Qt::PopupFocusReason);
      return;
    }
  }
  setFocus(Qt::PopupFocusReason);
}

void Popup::paintEvent(QPaintEvent*) {
  if (_kind == Kind::menu) return;
  QPainter p(this);
  p.fillRect(rect(), pal::a(kBarrier, std::clamp(_shown.value(), 0.0, 1.0)));
}

void Popup::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (_frame->geometry().contains(event->position().toPoint())) return;
  if (_options.dismissible) maybeClose();
}

void Popup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (_options.dismissible) maybeClose();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool Popup::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the request before the content does, and _place() settles layouts and resizes
  // the frame, so it waits for the next turn of the event loop.
  if (watched == _content && event->type() == QEvent::LayoutRequest)
    QTimer::singleShot(0, this, [this] { _place(); });
  return QWidget::eventFilter(watched, event);
}

// ---- OverlayHost ----

OverlayHost::OverlayHost(QWidget* parent) : QWidget(parent) {}

void OverlayHost::setBase(QWidget* base) {
  // Without this, setting the same page again would queue it for deletion and keep it in use.
  if (_base == base) return;
  if (_base) _base->deleteLater();
  _base = base;
  if (base) {
    base->setParent(this);
    base->setGeometry(rect());
    base->lower();
    base->show();
  }
}

OverlayHost* OverlayHost::of(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* h = qobject_cast<OverlayHost*>(const_cast<QWidget*>(w))) return h;
  return nullptr;
}

Popup* OverlayHost::openSheet(QWidget* content, PopupOptions options) {
  return _add(new Popup(this, Popup::Kind::sheet, content, options));
}

Popup* OverlayHost::openDialog(QWidget* content, PopupOptions options) {
  return _add(new Popup(this, Popup::Kind::dialog, content, options));
}

Popup* OverlayHost::openMenu(QWidget* anchor, const QList<MenuEntry>& entries) {
  auto* list = new QWidget;
  auto* box = new QVBoxLayout(list);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  QRect at;
  // Popups share the host's coordinates, as each fills it. With no anchor the empty rectangle's
  // right() and bottom() are -1, and a menu that fits opens at 8, 3.
  if (anchor) at = QRect(anchor->mapTo(this, QPoint(0, 0)), anchor->size());
  auto* popup = new Popup(this, Popup::Kind::menu, list, PopupOptions{}, at);
  for (const MenuEntry& e : entries) {
    auto* row = new MenuRow(e, list);
    const std::any value = e.value;
    QPointer<Popup> guard(popup);
    connect(row, &QAbstractButton::clicked, popup, [guard, value] {
      if (guard) guard->maybeClose(value);
    });
    box->addWidget(row);
  }
  // The constructor measured the list while it had no rows.
  popup->_place();
  return _add(popup);
}

Popup* OverlayHost::_add(Popup* popup) {
  _open.emplace_back(popup);
  emit popupCountChanged(popupCount());
  return popup;
}

void OverlayHost::_closed(Popup* popup) {
  const auto before = _open.size();
  // Also clears entries whose popup was deleted without finish(), so one call may drop several and
  // still emit once.
  std::erase_if(_open, [popup](const QPointer<Popup>& p) { return !p || p == popup; });
  if (_open.size() != before) emit popupCountChanged(popupCount());
}

void OverlayHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (_base) _base->setGeometry(rect());
  // A popup that is fading out has left this list and keeps its old rectangle.
  for (const auto& p : _open)
    if (p) {
      p->setGeometry(rect());
      p->_place();
    }
}
