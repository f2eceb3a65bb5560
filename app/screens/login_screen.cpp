/*
 * Builds the sign-in form, turns it in place into the sign-up form, checks what was typed and
 * awaits the session's answer. The constructor makes a stack of two pages, a spinner and a scroll
 * area, and _refresh() picks between them by whether the session is still booting. One set of
 * widgets serves both modes: _setMode() shows or hides the sign-up box and changes the wording.
 * Enter and the submit button both end in _submit(), where check() has to pass before a request
 * goes out. _busy holds off a second submit meanwhile, and failures reach the person through
 * _setError().
 */
#include "app/screens/login_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QResource>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cstring>

#include "app/config/brand.h"
#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/core/models.h"
#include "app/core/prefs.h"
#include "app/state/session.h"
#include "app/ui/dialogs.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/overlay_host.h"
#include "app/ui/text_field.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

namespace text {
const QString tagline1 = QStringLiteral("내가 그린 캐릭터가 바닥을 걸어다녀요.");
const QString tagline2 = QStringLiteral("쪽지는 접어서, 그림은 구겨서, 사진은 휙 던져요.");
const QString headingSignIn = QStringLiteral("로그인");
const QString headingSignUp = QStringLiteral("처음 왔어요 — 가입");
const QString sameAccount = QStringLiteral("PC 의 폰드라크 와 같은 계정이에요");
const QString idLabel = QStringLiteral("아이디");
const QString idHint = QStringLiteral("영문 소문자·숫자·_");
const QString passwordLabel = QStringLiteral("비밀번호");
const QString passwordHint = QStringLiteral("6자 이상");
const QString nameLabel = QStringLiteral("친구에게 보일 이름");
const QString nameHint = QStringLiteral("예: 냥이");
const QString emailLabel = QStringLiteral("이메일 (선택)");
const QString emailHint = QStringLiteral("비밀번호 찾기에 써요");
const QString emailWarning = QStringLiteral("⚠ 이메일을 안 적으면 비밀번호를 잊었을 때 찾아드릴 수 없어요.");
const QString consent = QStringLiteral("이용약관 · 개인정보 처리방침에 동의해요");
const QString consentNote = QStringLiteral("괴롭힘·불쾌한 그림·사칭은 신고되면 계정이 정지돼요");
const QString terms = QStringLiteral("이용약관");
const QString privacy = QStringLiteral("개인정보 처리방침");
const QString autoLogin = QStringLiteral("자동 로그인");
const QString submitSignIn = QStringLiteral("로그인");
const QString submitSignUp = QStringLiteral("가입하고 시작");
const QString toSignUp = QStringLiteral("처음이에요 → 가입하기");
const QString toSignIn = QStringLiteral("이미 계정이 있어요 → 로그인");
const QString server = QStringLiteral("서버 ");
const QString badId = QStringLiteral("아이디는 영문 소문자·숫자·_ 3~20자예요");
const QString badPassword = QStringLiteral("비밀번호는 6자 이상이에요");
const QString noName = QStringLiteral("친구에게 보일 이름을 적어 주세요");
const QString badEmail = QStringLiteral("이메일 형식을 확인해 주세요 (안 적어도 가입은 돼요)");
const QString noConsent = QStringLiteral("이용약관과 개인정보 처리방침에 동의해 주세요");
const QString failedPrefix = QStringLiteral("로그인하지 못했어요 (");
const QString docSee = QStringLiteral(" 보기");
const QString docBody = QStringLiteral("아래 주소를 브라우저에서 열어 주세요.");
const QString docCopy = QStringLiteral("주소 복사");
const QString docClose = QStringLiteral("닫기");
}  // namespace text

constexpr int kColumnMax = 440;
constexpr int kIcon = 88;

// Compiled once, on first use. "pond_1" passes; "ab" is too short and "Pond" has a capital, which
// is why _submit() lower-cases the id before it is checked.
const QRegularExpression& idPattern() {
  static const QRegularExpression re(QStringLiteral("^[a-z0-9_]{3,20}$"));
  return re;
}

const QRegularExpression& emailPattern() {
  static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return re;
}

// The address without the first "https://" in it.
QString shownServer(QString address) {
  const QString scheme = QStringLiteral("https://");
  const qsizetype at = address.indexOf(scheme);
  if (at >= 0) address.remove(at, scheme.size());
  return address;
}

// The icon from the pixels the build made of it: decoding its PNG here would first load every image
// plugin there is, which cost the first frame more than the rest of the icon. The PNG stays the fallback.
QPixmap appIcon() {
  // The resource is laid out as width and height, two 32-bit numbers, then the rows packed at four
  // bytes a pixel. A 256 by 256 icon is thus 8 + 1024 * 256 = 262152 bytes.
  const QResource raw(QStringLiteral(":/pondlark/icon/app-256.argb"));
  constexpr qsizetype kHead = 2 * sizeof(quint32);
  // data() hands out the stored bytes, which are pixels only when the resource is not compressed.
  // The size test comes first so that the head can be copied whole.
  if (raw.isValid() && raw.compressionAlgorithm() == QResource::NoCompression && raw.size() > kHead) {
    quint32 size[2];
    std::memcpy(size, raw.data(), kHead);
    const qsizetype row = qsizetype(size[0]) * 4;
    // The bounds keep the casts to int and the product in range, and the exact size means the row
    // copies below end at the resource's last byte. Anything that does not fit falls through to
    // the PNG.
    if (size[0] > 0 && size[0] <= 4096 && size[1] > 0 && size[1] <= 4096 &&
        raw.size() == kHead + row * qsizetype(size[1])) {
      // Copied, not wrapped: the resource's bytes need not be aligned for 32-bit pixels.
      QImage pixels{int(size[0]), int(size[1]), QImage::Format_ARGB32_Premultiplied};
      for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(pixels.scanLine(y), raw.data() + kHead + row * y, size_t(row));
      return QPixmap::fromImage(std::move(pixels));
    }
  }
  return QPixmap(QStringLiteral(":/pondlark/icon/app-256.png"));
}

QLabel* centred(QLabel* label) {
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The order matters: _buildForm() must have made the fields before the saved values, _setMode()
// and _refresh() touch them.
LoginScreen::LoginScreen(const ScreenContext& ctx, QWidget* parent) : QWidget(parent), _ctx(ctx) {
  setAutoFillBackground(true);
  _stack = new QStackedLayout(this);

  auto* waiting = new QWidget;
  auto* waitBox = new QVBoxLayout(waiting);
  _spinner = new Spinner(28, 3, pal::accent);
  waitBox->addWidget(_spinner, 0, Qt::AlignCenter);
  _stack->addWidget(waiting);

  _scroll = new QScrollArea;
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The viewport paints no background of its own, so the screen's fill shows through.
  _scroll->viewport()->setAutoFillBackground(false);
  _stack->addWidget(_scroll);
  // The scroll area takes the form when the screen is first shown: it measures the whole form whenever its
  // style changes, and the screen is moved into its place (a style change for all it holds) after it is
  // made.
  _body = new QWidget(this);
  // Until the first show the form is a child of the screen but in no layout, so if visible it
  // would lie over the spinner.
  _body->hide();
  _body->setAutoFillBackground(false);
  auto* outer = new QHBoxLayout(_body);
  outer->setContentsMargins(metrics::inset.loginPage);
  auto* column = new QWidget;
  column->setMaximumWidth(kColumnMax);
  outer->addWidget(column);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* icon = new QLabel;
  icon->setPixmap(appIcon());
  icon->setScaledContents(true);
  icon->setFixedSize(kIcon, kIcon);
  col->addWidget(icon, 0, Qt::AlignHCenter);
  col->addSpacing(12);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  titleRow->addStretch(1);
  titleRow->addWidget(ui::plainLabel(brand::kName, ui::roundFont(textstyle::brandLarge), pal::ink));
  titleRow->addWidget(new BetaChip(12), 0, Qt::AlignVCenter);
  titleRow->addStretch(1);
  col->addLayout(titleRow);
  col->addSpacing(8);
  col->addWidget(centred(
      ui::plainLabel(text::tagline1 + u'\n' + text::tagline2, ui::roundFont(textstyle::lead), pal::muted)));
  col->addSpacing(18);

  _card = new PaperCard(_buildForm());
  _card->setMargin(metrics::inset.shadowOnly);
  col->addWidget(_card);
  col->addSpacing(14);
  _serverLine = centred(ui::plainLabel(QString(), ui::roundFont(textstyle::footnote), pal::lighter));
  col->addWidget(_serverLine);
  col->addStretch(1);

  // The saved id is filled in before the first _refresh(), because _focusFirst() chooses the field
  // by whether the id is empty.
  _id->setText(Prefs::savedUsername());
  _autoLogin->setChecked(Prefs::autoLogin());
  // The heading and the two lower buttons were made without words; this gives them their sign-in
  // wording.
  _setMode(false);
  // The notice brings the form in when booting ends; the direct call below sets the state the
  // screen starts in.
  _ctx.accountChanges()(this, [this] { _refresh(); });
  _refresh();
}

// Makes the controls of both modes at once and stores them in the members. Switching modes
// therefore keeps whatever was typed.
QWidget* LoginScreen::_buildForm() {
  auto* form = new QWidget;
  auto* box = new QVBoxLayout(form);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(10);

  _heading = ui::plainLabel(QString(), ui::roundFont(textstyle::pageTitle), pal::ink);
  box->addWidget(_heading);
  box->addSpacing(-6);
  box->addWidget(ui::plainLabel(text::sameAccount, ui::roundFont(textstyle::note), pal::muted));
  box->addSpacing(4);

  _id = new TextField(text::idLabel);
  _id->setHint(text::idHint);
  // Hints for on-screen keyboards, in line with what idPattern() accepts. They restrict nothing,
  // so the check at submit is still needed.
  _id->edit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
  box->addWidget(_id);

  _password = new TextField(text::passwordLabel);
  _password->setHint(text::passwordHint);
  _password->setPassword(true);
  box->addWidget(_password);

  _signUpBox = new QWidget;
  // Hidden from the start, so that laying out the sign-in form never measures the sign-up fields' texts.
  _signUpBox->hide();
  auto* up = new QVBoxLayout(_signUpBox);
  up->setContentsMargins(0, 0, 0, 0);
  up->setSpacing(10);
  _name = new TextField(text::nameLabel);
  _name->setHint(text::nameHint);
  _name->setLimit(20, true);
  up->addWidget(_name);
  _email = new TextField(text::emailLabel);
  _email->setHint(text::emailHint);
  _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                      Qt::ImhNoPredictiveText);
  up->addWidget(_email);
  QLabel* warning = ui::plainLabel(text::emailWarning, ui::roundFont(textstyle::caption), pal::danger);
  warning->setWordWrap(true);
  up->addWidget(warning);
  _consent = new PaperCheck(text::consent, text::consentNote);
  up->addWidget(_consent);
  auto* links = new QHBoxLayout;
  links->setContentsMargins(0, 0, 0, 0);
  links->setSpacing(10);
  links->addWidget(_docLink(_terms, text::terms, QStringLiteral("terms.html")));
  links->addWidget(_docLink(_privacy, text::privacy, QStringLiteral("privacy.html")));
  links->addStretch(1);
  up->addLayout(links);
  box->addWidget(_signUpBox);

  _autoLogin = new PaperCheck(text::autoLogin);
  box->addWidget(_autoLogin);

  // The server's words may be a sentence of emoji: they are drawn from pictures made on a worker.
  _errorLine = new EmojiLabel(ui::roundFont(textstyle::bodyStrong), pal::danger);
  _errorLine->hide();
  box->addWidget(_errorLine);

  _submitButton = new PaperButton;
  _submitButton->setPrimary(true);
  // The button and the Enter key start the same coroutine, so neither path can skip the checks.
  _submitButton->setAction([this] { launch(_submit(), QStringLiteral("[login]")); });
  box->addSpacing(2);
  box->addWidget(_submitButton);

  _modeButton = new TextButton(QString(), pal::ink);
  _modeButton->setTextStyle(13.5, 700);
  _modeButton->setAction([this] { _setMode(!_signUp); });
  box->addWidget(_modeButton, 0, Qt::AlignHCenter);

  // Enter moves on through the form; it submits from the last field of the mode.
  connect(_id->edit(), &QLineEdit::returnPressed, this, [this] { _password->edit()->setFocus(); });
  // The password is the last field of sign-in but the second of sign-up, so the mode is looked up
  // at each press.
  connect(_password->edit(), &QLineEdit::returnPressed, this, [this] {
    if (_signUp)
      _name->edit()->setFocus();
    else
      launch(_submit(), QStringLiteral("[login]"));
  });
  connect(_name->edit(), &QLineEdit::returnPressed, this, [this] { _email->edit()->setFocus(); });
  // This field is seen only in sign-up; the test keeps a submit from here to that mode.
  connect(_email->edit(), &QLineEdit::returnPressed, this, [this] {
    if (_signUp) launch(_submit(), QStringLiteral("[login]"));
  });
  return form;
}

// The button goes out twice: through the reference into the caller's member, for the accessors,
// and as the return value, for the layout. The action copies label and page because it runs long
// after this call has returned.
QWidget* LoginScreen::_docLink(TextButton*& link, const QString& label, const QString& page) {
  link = new TextButton(label + text::docSee, pal::link);
  link->setTextStyle(12.5, 400, true);
  link->setAction([this, label, page] { launch(_openDoc(label, page), QStringLiteral("[login]")); });
  return link;
}

bool LoginScreen::formShown() const {
  return _stack->currentWidget() == _scroll;
}

// Stops at the first problem, in the order the fields stand on the form, so one message shows at a
// time. An id "ab" with an empty password reports the id only.
QString LoginScreen::check(bool signUp, const QString& id, const QString& password, const QString& name,
                           const QString& email, bool consent) {
  if (!idPattern().match(id).hasMatch()) return text::badId;
  // size() counts UTF-16 units, so an emoji outside the basic plane counts as two. The password is
  // not trimmed, and spaces in it count too.
  if (password.size() < 6) return text::badPassword;
  // Sign-in ends here: the hidden sign-up fields may still hold half-typed text, which must not
  // block it.
  if (!signUp) return {};
  if (name.trimmed().isEmpty()) return text::noName;
  // The tidied copy serves this check alone; _submit() passes on the email as typed. An empty one
  // is allowed, as the field is optional.
  const QString mail = email.trimmed().toLower();
  if (!mail.isEmpty() && !emailPattern().match(mail).hasMatch()) return text::badEmail;
  if (!consent) return text::noConsent;
  return {};
}

QCoro::Task<> LoginScreen::_submit() {
  // The flag is tested here because Enter in a field comes straight to this coroutine, without
  // passing the button.
  if (_busy) co_return;
  const QString id = _id->text().trimmed().toLower();
  const QString password = _password->text();
  const QString name = _name->text(), email = _email->text();
  const QString problem = check(_signUp, id, password, name, email, _consent->isChecked());
  if (!problem.isEmpty()) {
    _setError(problem);
    co_return;
  }
  // Set before the first suspension, so a second Enter finds it. The old error is cleared at the
  // same time and does not stand beside a running request.
  _setBusy(true);
  _setError(QString());

  // The screen can be deleted while the request runs, since a signed-in user is moved away from
  // it. Hence the weak pointer given to alive(), and the copies of mode and auto login taken
  // before the wait.
  QPointer<LoginScreen> self(this);
  Session& session = _ctx.session;
  const bool signUp = _signUp, autoLogin = _autoLogin->isChecked();
  // Stays empty on success, which leaves the already cleared error line alone.
  std::optional<QString> failure;
  try {
    if (signUp)
      co_await alive(self, session.signup(id, password, name, autoLogin, email));
    else
      co_await alive(self, session.login(id, password, autoLogin));
  } catch (const ApiError& e) {
    // The server's own words are preferred; without them the code goes into the fixed sentence, so
    // a code "busy" ends it with "(busy)". The code is isolated so that its writing direction
    // cannot reorder the bracket.
    failure = e.message.isEmpty() ? text::failedPrefix + bidi::isolate(e.code) + u')' : e.message;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure) _setError(*failure);
  _setBusy(false);
}

// Both strings are taken by value, since a coroutine's reference parameters could dangle once it
// suspends. After the dialog only locals are used, so the screen need not still exist.
QCoro::Task<> LoginScreen::_openDoc(QString label, QString page) {
  const QString address = brand::sitePage(page);
  auto* body = ui::plainLabel(address, ui::roundFont(textstyle::paragraphStrong), pal::ink);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  body->setWordWrap(true);
  DialogArgs args;
  args.title = label;
  args.text = text::docBody;
  args.body = body;
  DialogAction copy, close;
  copy.label = text::docCopy;
  copy.result = QStringLiteral("copy");
  close.label = text::docClose;
  close.result = QStringLiteral("close");
  close.filled = true;
  args.actions = {copy, close};
  const std::any chosen = co_await dialogs::show(this, std::move(args));
  // Any other result, closing included, leaves the clipboard as it was.
  if (resultAs<QString>(chosen) == QStringLiteral("copy")) QApplication::clipboard()->setText(address);
}

// Changes visibility and wording only. The error is cleared because it spoke of the mode being
// left.
void LoginScreen::_setMode(bool signUp) {
  _signUp = signUp;
  _heading->setText(signUp ? text::headingSignUp : text::headingSignIn);
  _signUpBox->setVisible(signUp);
  _submitButton->setLabel(signUp ? text::submitSignUp : text::submitSignIn);
  _modeButton->setText(signUp ? text::toSignIn : text::toSignUp);
  // The two labels differ in length, so the layout has to ask the button for its size again.
  _modeButton->updateGeometry();
  _setError(QString());
}

void LoginScreen::_setBusy(bool busy) {
  _busy = busy;
  _submitButton->setBusy(busy);
}

// Keeps the plain text for error() beside the label that draws it. An empty string hides the
// label, and a hidden widget takes no room in the layout.
void LoginScreen::_setError(const QString& error) {
  _errorText = error;
  _errorLine->setText(error);
  _errorLine->setVisible(!error.isEmpty());
}

void LoginScreen::_refresh() {
  const bool booting = _ctx.session.booting();
  // The stack holds the page around the spinner, not the spinner itself, so the page is reached as
  // its parent.
  _stack->setCurrentWidget(booting ? static_cast<QWidget*>(_spinner->parentWidget()) : _scroll);
  _serverLine->setText(text::server + shownServer(_ctx.session.server()));
  _focusFirst();
}

void LoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Done at the first show only: from then on the scroll area has, and owns, the form.
  if (!_scroll->widget()) _scroll->setWidget(_body);
  _focusFirst();
}

// Called from both showEvent() and _refresh(), because either the show or the end of booting may
// come last. The call that finds both done sets the focus.
void LoginScreen::_focusFirst() {
  // The first field that needs typing takes the focus once the form appears.
  if (_focused || _ctx.session.booting() || !isVisible()) return;
  // Set once and not reset, so a later account change or another show does not pull the cursor out
  // of the field in use.
  _focused = true;
  (_id->text().isEmpty() ? _id : _password)->edit()->setFocus();
}
