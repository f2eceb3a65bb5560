/*
 * Builds the dialog box from its arguments, decides what Enter presses in it, and offers awaitable
 * questions on top. A clicked button either runs its onTap or finishes the enclosing popup with
 * its result, and the coroutines wait for that popup, so the button's value travels back to the
 * caller. Enter arrives through the box's own key handler or, while the popup has the focus,
 * through an event filter; both end in _enter(). Without an overlay host nothing opens and the
 * questions answer as if dismissed.
 */
#include "app/ui/dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/overlay_host.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

namespace {

// The icon above a dialog's title.
class IconMark : public QWidget {
 public:
  IconMark(Icon icon, QRgb colour, QWidget* parent) : QWidget(parent), _icon(icon), _colour(colour) {
    setFixedSize(30, 30);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    icons::paint(p, _icon, QRectF(rect()), pal::c(_colour));
  }

 private:
  Icon _icon;
  QRgb _colour;
};

}  // namespace

DialogBox::DialogBox(const DialogArgs& args, QWidget* parent) : QWidget(parent) {
  const int pad = int(metrics::dialog.pad);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(pad, pad, pad, pad - 8);
  col->setSpacing(10);
  if (args.icon != Icon::none)
    col->addWidget(new IconMark(args.icon, args.iconColour, this), 0, Qt::AlignLeft);
  // Title and text may carry a name without blanks: they wrap anywhere rather than widen the box.
  if (!args.title.isEmpty()) col->addWidget(new WrapLabel(args.title, textstyle::sheetTitle, pal::ink, this));
  if (!args.text.isEmpty()) col->addWidget(new WrapLabel(args.text, textstyle::paragraph, pal::ink, this));
  _body = new QVBoxLayout;
  _body->setContentsMargins(0, 0, 0, 0);
  _body->setSpacing(8);
  if (args.body) _body->addWidget(args.body);
  col->addLayout(_body);
  _error = new WrapLabel(QString(), textstyle::bodyStrong, pal::danger, this);
  _error->hide();
  col->addWidget(_error);

  // Without actions there is no default either, and _enter() then leaves the Enter key to others.
  if (args.actions.isEmpty()) return;
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 6, 0, 0);
  row->setSpacing(6);
  row->addStretch(1);
  for (const DialogAction& a : args.actions) {
    QAbstractButton* button;
    if (a.filled) {
      auto* b = new PaperButton(a.label, this);
      b->setPrimary(true);
      b->setSmall(true);
      b->setAction([] {});
      button = b;
    } else {
      button = new TextButton(a.label, a.danger ? pal::danger : pal::ink, this);
    }
    // Copies for the click handler: args is a reference and may be gone when the button is
    // pressed.
    const std::any result = a.result;
    const auto onTap = a.onTap;
    connect(button, &QAbstractButton::clicked, this, [this, result, onTap] {
      if (onTap) {
        onTap();
        return;
      }
      // Looked up at the click, because the box is built before it is put into a popup.
      if (Popup* p = Popup::of(this)) p->finish(result);
    });
    _actions.append(button);
    row->addWidget(button, 0, Qt::AlignVCenter);
  }
  col->addLayout(row);
  // With two actions, -1 names index 1. An index past the end, or one naming a danger action,
  // leaves _default null.
  const qsizetype named = args.defaultAction < 0 ? args.actions.size() - 1 : args.defaultAction;
  if (named < args.actions.size() && !args.actions.at(named).danger) _default = _actions.at(named);
}

// True means the key is used up. The keypad modifier is allowed so that the number pad's Enter
// counts; with Shift, Ctrl or another modifier the key is left alone.
bool DialogBox::_enter(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  QAbstractButton* press = _default;
  // A focused button inside the box wins over the default, which is how a danger action can be
  // pressed by keyboard. A focused button elsewhere is ignored.
  if (auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
      focused && isAncestorOf(focused))
    press = focused;
  if (!press && _actions.isEmpty()) return false;
  // Taken even with nothing to press: it must not reach the page under the dialog.
  event->accept();
  if (!press) return true;
  // A busy action is disabled: Enter, like a tap, waits for it.
  if (press->isEnabled() && press->isVisible() && !event->isAutoRepeat()) press->click();
  return true;
}

void DialogBox::keyPressEvent(QKeyEvent* event) {
  if (!_enter(event)) QWidget::keyPressEvent(event);
}

void DialogBox::showEvent(QShowEvent* event) {
  // The popup is known only once the box sits in it, hence here and not in the constructor.
  // Showing again is harmless: Qt keeps a single entry for the same filter object.
  QWidget::showEvent(event);
  // Without a field to take the focus the popup keeps it, and its Enter is this box's.
  if (Popup* p = Popup::of(this)) p->installEventFilter(this);
}

bool DialogBox::eventFilter(QObject* watched, QEvent* event) {
  // Returning true stops the popup from handling the same Enter itself; other keys go on to it.
  if (event->type() == QEvent::KeyPress && watched == Popup::of(this) &&
      _enter(static_cast<QKeyEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

void DialogBox::setError(const QString& error) {
  _error->setText(error);
  _error->setVisible(!error.isEmpty());
}

QString DialogBox::error() const {
  return _error->text();
}

// The host is looked up first, so no box is built when there is nowhere to show it.
Popup* dialogs::open(QWidget* from, const DialogArgs& args) {
  OverlayHost* host = OverlayHost::of(from);
  if (!host) return nullptr;
  PopupOptions options;
  options.dismissible = args.dismissible;
  return host->openDialog(new DialogBox(args), options);
}

QCoro::Task<std::any> dialogs::show(QWidget* from, DialogArgs args) {
  Popup* popup = open(from, args);
  if (!popup) co_return std::any{};
  co_return co_await popup->result();
}

QCoro::Task<bool> dialogs::confirm(QWidget* from, ConfirmArgs args) {
  DialogArgs d;
  d.title = args.title;
  d.text = args.text;
  DialogAction no, yes;
  no.label = args.no;
  no.result = false;
  yes.label = args.yes;
  yes.result = true;
  yes.danger = args.destructive;
  d.actions = {no, yes};
  // The index follows the order {no, yes}. For a destructive question 0 makes Enter answer no;
  // leaving it at 1 would give no default, since yes is then a danger action.
  d.defaultAction = args.destructive ? 0 : 1;
  const std::any r = co_await show(from, d);
  // A dismissal brings an empty result, which counts as no.
  co_return resultAs<bool>(r).value_or(false);
}

QCoro::Task<std::optional<QString>> dialogs::askText(QWidget* from, AskTextArgs args) {
  OverlayHost* host = OverlayHost::of(from);
  // Asked here, before the field exists, so that no parentless field is left over; the box can
  // then be handed to the host directly.
  if (!host) co_return std::nullopt;
  auto* field = new TextField(args.label);
  field->setHint(args.hint);
  field->setLimit(args.maxChars, args.counter);
  field->setText(args.initial);
  DialogArgs d;
  d.title = args.title;
  d.body = field;
  QPointer<TextField> f(field);
  DialogAction cancel, ok;
  cancel.label = args.cancel;
  ok.label = args.ok;
  // Reads the text at the press, not the initial one, and finishes the popup itself because onTap
  // replaces the normal closing. The guarded pointer covers a field already destroyed.
  ok.onTap = [f] {
    if (Popup* p = f ? Popup::of(f) : nullptr) p->finish(f->text());
  };
  d.actions = {cancel, ok};
  // Enter in the field reaches the box, which presses ok.
  Popup* popup = host->openDialog(new DialogBox(d));
  // With the initial text selected, the first typed character replaces it.
  field->edit()->selectAll();
  const std::any r = co_await popup->result();
  co_return resultAs<QString>(r);
}
