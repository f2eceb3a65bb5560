// The sign-in and sign-up form of "/login": it checks what was typed, hands it to the session and shows
// every failure as a red line on the form. While the session's first automatic login runs it shows only
// a spinner. It never navigates: the router moves a signed-in user away.
#pragma once

#include <QCoroTask>
#include <QWidget>

#include "app/screens/screen_context.h"

class EmojiLabel;
class PaperButton;
class PaperCard;
class PaperCheck;
class QLabel;
class QScrollArea;
class QStackedLayout;
class Spinner;
class TextButton;
class TextField;

class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LoginScreen(const ScreenContext& ctx, QWidget* parent = nullptr);

  bool signUp() const { return _signUp; }
  bool busy() const { return _busy; }
  QString error() const { return _errorText; }
  // Whether the form shows (else the spinner of the first automatic login).
  bool formShown() const;

  // The controls, as a person finds them on the form.
  TextField* idField() const { return _id; }
  TextField* passwordField() const { return _password; }
  TextField* nameField() const { return _name; }
  TextField* emailField() const { return _email; }
  PaperCheck* consentBox() const { return _consent; }
  PaperCheck* autoLoginBox() const { return _autoLogin; }
  PaperButton* submitButton() const { return _submitButton; }
  TextButton* modeButton() const { return _modeButton; }
  TextButton* termsLink() const { return _terms; }
  TextButton* privacyLink() const { return _privacy; }
  EmojiLabel* errorLine() const { return _errorLine; }
  QLabel* serverLine() const { return _serverLine; }

  // The first failing check of a submit's input, "" when it may be sent. id is already trimmed and in
  // lower case; name and email are as typed.
  static QString check(bool signUp, const QString& id, const QString& password, const QString& name,
                       const QString& email, bool consent);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* _buildForm();
  void _focusFirst();
  QWidget* _docLink(TextButton*& link, const QString& label, const QString& page);
  QCoro::Task<> _submit();
  QCoro::Task<> _openDoc(QString label, QString page);
  void _setMode(bool signUp);
  void _setBusy(bool busy);
  void _setError(const QString& error);
  void _refresh();

  ScreenContext _ctx;
  bool _signUp = false, _busy = false, _focused = false;
  QString _errorText;

  QStackedLayout* _stack;
  Spinner* _spinner;
  QScrollArea* _scroll;
  QWidget* _body;  // the form's column, in the scroll area from the first show on
  PaperCard* _card;
  QLabel* _heading;
  TextField* _id;
  TextField* _password;
  QWidget* _signUpBox;
  TextField* _name;
  TextField* _email;
  PaperCheck* _consent;
  TextButton* _terms = nullptr;
  TextButton* _privacy = nullptr;
  PaperCheck* _autoLogin;
  EmojiLabel* _errorLine;
  PaperButton* _submitButton;
  TextButton* _modeButton;
  QLabel* _serverLine;
};
