// Dialogs as free functions that fill one generic paper box from an arguments struct: a message with
// actions, the yes/no question, and the question for one line of text.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>

#include "app/ui/icons.h"
#include "app/ui/tokens.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class Popup;

struct DialogAction {
  QString label;
  std::any result;              // the dialog closes with it, unless onTap is given
  bool filled = false;          // a primary paper button; else a text button
  bool danger = false;          // red text
  std::function<void()> onTap;  // runs instead of closing: for an action that works inside the dialog
};

struct DialogArgs {
  QString title;
  QString text;             // plain text under the title
  QWidget* body = nullptr;  // any content under the text
  QList<DialogAction> actions;
  bool dismissible = true;  // Esc and a tap beside it dismiss it (no result)
  Icon icon = Icon::none;   // above the title
  QRgb iconColour = pal::accent;
  // The action a bare Enter presses (its index; -1 for the last one). A danger action is never a default:
  // it is pressed by a click, or by Enter with the focus on it.
  int defaultAction = -1;
};

// The box: icon, title, text, body, the red error line and the actions, the last one rightmost. Enter
// presses the button in focus, else the default action.
class DialogBox : public QWidget {
  Q_OBJECT
 public:
  explicit DialogBox(const DialogArgs& args, QWidget* parent = nullptr);

  QAbstractButton* action(int i) const { return _actions.value(i); }
  // What a bare Enter presses; none when the named default is a danger action.
  QAbstractButton* defaultButton() const { return _default; }
  // A refusal stays inside the dialog as a red line above the actions; "" hides it.
  void setError(const QString& error);
  QString error() const;
  QVBoxLayout* bodyLayout() const { return _body; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool _enter(QKeyEvent* event);

  QVBoxLayout* _body;
  QLabel* _error;
  QList<QAbstractButton*> _actions;
  QAbstractButton* _default = nullptr;
};

namespace dialogs {

// Opens the box as a dialog on the overlay host above from; none without a host.
Popup* open(QWidget* from, const DialogArgs& args);
// The box's result: the chosen action's result, empty on a dismissal or without a host.
QCoro::Task<std::any> show(QWidget* from, DialogArgs args);

struct ConfirmArgs {
  QString title;
  QString text;
  QString no = QStringLiteral("취소");
  QString yes = QStringLiteral("확인");
  bool destructive = false;  // block, delete, remove, leave: the yes text is red, and Enter answers no
};
// True only through the yes button; the no button and a dismissal give false.
QCoro::Task<bool> confirm(QWidget* from, ConfirmArgs args);

struct AskTextArgs {
  QString title;
  QString label;
  QString hint;
  QString initial;
  int maxChars = 0;     // 0: no limit
  bool counter = true;  // the "n/max" counter under the field
  QString cancel = QStringLiteral("취소");
  QString ok = QStringLiteral("확인");
};
// The field's text as it stands through the ok button or Enter; none on cancel or a dismissal.
QCoro::Task<std::optional<QString>> askText(QWidget* from, AskTextArgs args);

}  // namespace dialogs
