/*
 * Builds the card that offers a problem report, the form with a note and an optional screenshot,
 * and the coroutine that sends them. report::run opens the form in a dialog, waits for the answer
 * and copies the note and the picture out of the form before it sends anything. The form only
 * gathers: pictures come through the pick hook, and one setter keeps the stored bytes, the attach
 * button and the thumbnail row in step.
 */
#include "app/screens/settings_report.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/core/launch.h"
#include "app/ui/dialogs.h"
#include "app/ui/overlay_host.h"
#include "app/ui/text_field.h"
#include "app/ui/tokens.h"

namespace {

// The result is what the dialog answers when this button is pressed; report::run sends only on
// true.
DialogAction action(const QString& label, bool result, bool filled = false) {
  DialogAction a;
  a.label = label;
  a.result = result;
  a.filled = filled;
  return a;
}

const QString kTitle = QStringLiteral("문제 보내기");

}  // namespace

// ---- ReportCard ----

ReportCard::ReportCard(std::function<void()> onReport, QWidget* parent) : PaperCard(nullptr, parent) {
  setColor(pal::highlight);
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* icon = new IconView(Icon::bug, 19, pal::ink);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(6);
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  head->addWidget(ui::plainLabel(kTitle, ui::roundFont(textstyle::paragraphHeavy), pal::ink));
  head->addWidget(new BetaChip(9.5));
  head->addStretch(1);
  col->addLayout(head);
  QLabel* text = ui::plainLabel(
      QStringLiteral(
          "베타 기간이에요 — 이상한 곳이 있으면 여기로 알려 주세요. 앱 기록(로그)과 함께 개발자에게 "
          "가요 (쪽지·그림·사진 내용은 안 들어가요)."),
      ui::roundFont(textstyle::note), pal::muted);
  text->setWordWrap(true);
  col->addWidget(text);
  _button = new PaperButton(kTitle);
  _button->setPrimary(true);
  _button->setSmall(true);
  _button->setIcon(Icon::bug);
  _button->setAction(std::move(onReport));
  col->addWidget(_button, 0, Qt::AlignLeft);
  row->addLayout(col, 1);
  setChild(body);
}

// ---- ShotThumb ----

ShotThumb::ShotThumb(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
}

void ShotThumb::setImage(const QImage& image) {
  _image = image;
  update();
}

void ShotThumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 6, 6);
  p.setClipPath(clip);
  p.fillRect(rect(), pal::c(pal::faint));
  // Bytes that cannot be decoded give a null image, which leaves the plain square and avoids
  // dividing by a zero size below.
  if (_image.isNull()) return;
  // Cropped to fill: the shorter side fits, the longer one is cut evenly.
  const QSizeF s = _image.size();
  // The larger ratio covers the whole square. A picture of 920×460 in 46×46 has ratios 0.05 and
  // 0.1; 0.1 draws it 92×46 from x = -23, and the clip hides 23 pixels on each side.
  const double k = std::max(width() / s.width(), height() / s.height());
  const QSizeF drawn = s * k;
  p.drawImage(
      QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()),
      _image);
}

// ---- ReportForm ----

ReportForm::ReportForm(ProblemReportHooks hooks, QWidget* parent)
    : QWidget(parent), _hooks(std::move(hooks)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  QLabel* intro = ui::plainLabel(
      QStringLiteral("앱 기록(로그)과 함께 개발자에게 보내요. 쪽지·그림·사진 내용은 들어가지 않아요."),
      ui::roundFont(textstyle::note), pal::muted);
  intro->setWordWrap(true);
  col->addWidget(intro);

  _note = new TextArea;
  _note->setHint(QStringLiteral("어떤 문제가 있었나요?"));
  _note->setLines(3, 3);
  _note->setLimit(kMaxNote, true);
  col->addWidget(_note);

  _attach = new PaperButton(QStringLiteral("스크린샷 첨부"));
  _attach->setSmall(true);
  _attach->setIcon(Icon::image);
  QPointer<ReportForm> self(this);
  _attach->setAction([self] {
    // The attach button stays in sight until a picture arrives, so _picking keeps a second press
    // from opening another picker.
    if (self && !self->_picking) launch(self->_pick(), QStringLiteral("[app] 스크린샷 첨부"));
  });
  col->addWidget(_attach, 0, Qt::AlignLeft);

  _attached = new QWidget;
  auto* row = new QHBoxLayout(_attached);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  _thumb = new ShotThumb;
  row->addWidget(_thumb);
  _shotText =
      ui::plainLabel(QStringLiteral("스크린샷 1장 첨부됨"), ui::roundFont(textstyle::note), pal::muted);
  row->addWidget(_shotText, 1);
  _remove = new TextButton(QStringLiteral("빼기"), pal::ink);
  _remove->setAction([self] {
    if (self) self->_setShot(std::nullopt);
  });
  row->addWidget(_remove);
  col->addWidget(_attached);
  // _setShot writes to the button, the thumbnail and the row, so it can run only after all of them
  // are made.
  _setShot(std::nullopt);
}

QString ReportForm::shotText() const {
  return _shot ? _shotText->text() : QString();
}

QCoro::Task<> ReportForm::_pick() {
  QPointer<ReportForm> self(this);
  if (!_hooks.pick) co_return;
  // The hooks are copied into the coroutine's frame, which does not depend on the form staying
  // open during the pick.
  const auto pick = _hooks.pick;
  const auto toast = _hooks.toast;
  _picking = true;
  std::optional<QByteArray> picked;
  bool failed = false;
  try {
    picked = co_await alive(self, pick());
  } catch (const std::exception&) {
    // Only noted here, so that _picking is cleared in one place for success and failure alike;
    // otherwise the attach button would stay dead after an error.
    failed = true;
  }
  _picking = false;
  if (failed) {
    if (toast) toast(QStringLiteral("스크린샷을 불러오지 못했어요"));
    co_return;
  }
  // A cancelled pick brings no bytes and changes nothing.
  if (picked) _setShot(std::move(picked));
}

void ReportForm::_setShot(std::optional<QByteArray> shot) {
  _shot = std::move(shot);
  // The button and the row take turns: exactly one of them is shown, and removing the picture
  // brings the button back.
  _attach->setVisible(!_shot);
  _attached->setVisible(_shot.has_value());
  if (_shot) _thumb->setImage(QImage::fromData(*_shot));
  // The dialog around the form takes its new height.
  updateGeometry();
}

// ---- the report ----

QCoro::Task<> report::run(QWidget* from, ProblemReportHooks hooks) {
  auto* form = new ReportForm(hooks);
  DialogArgs args;
  args.title = kTitle;
  args.body = form;
  args.actions = {action(QStringLiteral("취소"), false), action(QStringLiteral("보내기"), true, true)};
  Popup* popup = dialogs::open(from, args);
  if (!popup) {
    // The form was made without a parent, and with no popup nobody took it over, so it is deleted
    // here.
    delete form;
    co_return;
  }
  const std::any answer = co_await alive(form, popup->result());
  // Anything but a clear true, such as the cancel button's false, ends without sending.
  if (resultAs<bool>(answer) != true) co_return;
  // Both values are copied before the first send, because the form may be gone after the next
  // wait. The hooks are this coroutine's own copy too, so the sending needs neither the form nor
  // the page.
  const QString note = form->note()->text().trimmed();
  const std::optional<QByteArray> shot = form->shot();
  // A missing sendLog counts as not sent, which also holds the picture back.
  const bool sent = hooks.sendLog ? co_await hooks.sendLog(note) : false;
  if (sent && shot && hooks.sendShot) co_await hooks.sendShot(*shot, note);
  if (hooks.toast)
    hooks.toast(sent ? QStringLiteral("보냈어요. 고마워요!")
                     : QStringLiteral("보내지 못했어요. 인터넷 연결을 확인해 주세요"));
}
