/*
 * Builds the form that reports a person and carries out what it asks, and runs the separate
 * question that only blocks. A tap on a chip goes through _pick to _reason, and _sync redraws the
 * chips and the send button from _reason and _busy, so a change to either must be followed by
 * _sync. _sendReport then awaits the report, the optional block and the reload of friends in that
 * order, working on local copies because the sheet may close meanwhile. A failed report leaves the
 * form open, while a failed block or reload never takes the report back.
 */
#include "app/ui/report_sheet.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/ui/dialogs.h"
#include "app/ui/flow_layout.h"
#include "app/ui/overlay_host.h"
#include "app/ui/text_field.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

namespace {

constexpr int kNoteMax = 300;

// A pill that can be checked but does not decide its own state: a click toggles it first, then
// ReportSheet::_sync sets it again from the chosen reason.
class ReasonChip : public QAbstractButton {
 public:
  ReasonChip(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override {
    // Measured at the unchecked weight of 700 although a checked chip is drawn at 800, so choosing
    // one does not shift its neighbours. The 26 px of padding, 13 a side, must leave room for the
    // bolder letters.
    const QFontMetrics fm(ui::roundFont(13, 700));
    return QSize(fm.horizontalAdvance(text()) + 26, 34);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the border inside the widget; a chip 34 px high gets a shape of 32 with a
    // radius of 16, so its ends are half circles.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool on = isChecked();
    p.setPen(QPen(pal::c(on ? pal::ink : pal::faint), on ? 1.2 : 1));
    p.setBrush(pal::c(on ? pal::highlight : pal::card));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(ui::roundFont(13, on ? 800 : 700));
    p.setPen(pal::c(on ? pal::ink : pal::muted));
    p.drawText(r, Qt::AlignCenter, text());
  }
};

}  // namespace

// The key is what a report sends and the label what the chip shows. The order counts as well:
// ReportSheet matches its chips to this list by index.
const QList<report_sheet::Reason>& report_sheet::reasons() {
  static const QList<Reason> list = {
      {QStringLiteral("abuse"), QStringLiteral("괴롭힘 · 욕설")},
      {QStringLiteral("sexual"), QStringLiteral("성적인 내용")},
      {QStringLiteral("violence"), QStringLiteral("폭력 · 혐오")},
      {QStringLiteral("spam"), QStringLiteral("도배 · 광고")},
      {QStringLiteral("impersonation"), QStringLiteral("사칭")},
      {QStringLiteral("other"), QStringLiteral("그 밖에")},
  };
  return list;
}

ReportSheet::ReportSheet(ReportHooks hooks, User user, QString conv, QString kind, QWidget* parent)
    : QWidget(parent),
      _hooks(std::move(hooks)),
      _user(std::move(user)),
      _conv(std::move(conv)),
      _kind(std::move(kind)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(18, 6, 18, 18);
  col->setSpacing(10);

  // A name without blanks wraps anywhere rather than widen the sheet.
  col->addWidget(new WrapLabel(bidi::name(_user.displayName()) + QStringLiteral(" 님 신고하기"),
                               textstyle::FontToken{16.5, 800}, pal::ink, this));
  auto* explain =
      new WrapLabel(QStringLiteral("무슨 일이 있었는지 골라 주세요. 관리자가 보고 조치해요.\n"
                                   "어떤 일이었는지 아래에 적어 주세요."),
                    TextStyle{QStringLiteral("Round"), 11.8, 400, pal::c(pal::muted), 1.45}, this);
  col->addWidget(explain);

  auto* chipBox = new QWidget(this);
  auto* flow = new FlowLayout(chipBox, 8, 8);
  flow->setContentsMargins(0, 2, 0, 2);
  for (const report_sheet::Reason& r : report_sheet::reasons()) {
    auto* chip = new ReasonChip(r.label, chipBox);
    const QString key = r.key;
    connect(chip, &QAbstractButton::clicked, this, [this, key] { _pick(key); });
    flow->addWidget(chip);
    _chips.append(chip);
  }
  col->addWidget(chipBox);

  _note = new TextArea(this);
  _note->setHint(QStringLiteral("어떤 일이 있었는지 적어 주세요 (선택)"));
  _note->setLines(3, 3);
  _note->setLimit(kNoteMax, false);
  col->addWidget(_note);

  _block = new PaperCheck(QStringLiteral("이 사람도 차단하기"),
                          QStringLiteral("차단하면 서로 글·던진 것이 오가지 않고 친구도 끊겨요"), this);
  _block->setChecked(true);
  col->addWidget(_block);

  _send = new PaperButton(QStringLiteral("신고 보내기"), this);
  _send->setPrimary(true);
  _send->setAction([this] { launch(_sendReport(), QStringLiteral("[report] send")); });
  col->addWidget(_send);
  // Comes last, since it reads the chips and _send; with no reason chosen yet it leaves the button
  // disabled.
  _sync();
}

bool ReportSheet::block() const {
  return _block->isChecked();
}

void ReportSheet::_pick(const QString& key) {
  // A tap on the chosen chip keeps it: once chosen, there is always a reason.
  _reason = key;
  _sync();
}

void ReportSheet::_sync() {
  // Chip i stands for reason i, which holds because the constructor appends the chips while
  // walking the same list. An empty _reason equals none of the keys, so no chip is checked.
  for (int i = 0; i < _chips.size(); ++i)
    _chips[i]->setChecked(report_sheet::reasons().at(i).key == _reason);
  _send->setBusy(_busy);
  _send->setEnabled(!_reason.isEmpty() && !_busy);
}

QCoro::Task<> ReportSheet::_sendReport() {
  if (_reason.isEmpty() || _busy) co_return;
  // Set before the first co_await, so a second tap during the request returns at the guard above.
  // Only a refusal clears it again; after a sent report it stays set while the block runs.
  _busy = true;
  _sync();
  // Checked by hand, not by alive(): a sent report is blocked on and told of even when the sheet closed.
  QPointer<ReportSheet> self(this);
  // Copied along with the arguments and the block choice below: after a co_await the members may
  // be gone, and a box ticked later must not change what was asked for.
  const ReportHooks hooks = _hooks;
  ReportArgs args;
  args.userId = _user.id;
  args.reason = _reason;
  args.kind = _kind;
  args.note = _note->text().trimmed();
  args.conv = _conv;
  const bool wantBlock = block();

  // Doubles as the failure flag: empty after the try means the report was sent.
  QString refused;
  try {
    co_await hooks.report(args);
  } catch (const ApiError& e) {
    refused = e.known == ErrorCode::tooMany ? QStringLiteral("신고가 너무 잦아요. 잠시 뒤 다시 해 주세요")
                                            : e.message;
    // Without this, an ApiError with an empty message would pass for success.
    if (refused.isEmpty()) refused = QStringLiteral("신고를 보내지 못했어요");
  } catch (...) {
    refused = QStringLiteral("신고를 보내지 못했어요");
  }
  if (!refused.isEmpty()) {
    // The form stays as it was for another try.
    if (self) {
      _busy = false;
      _sync();
    }
    if (hooks.toast) hooks.toast(refused);
    co_return;
  }

  bool blocked = false;
  if (wantBlock) {
    try {
      co_await hooks.block(args.userId);
      blocked = true;
    } catch (...) {
      blocked = false;  // the report stands; the toast says the block did not happen
    }
    // Reloaded only after a block that went through; a failure here is swallowed, as the block
    // already stands.
    if (blocked && hooks.refreshFriends) {
      try {
        co_await hooks.refreshFriends();
      } catch (...) {
      }
    }
  }
  // The sheet finishes with true even when the block failed, because the result tells of the
  // report alone.
  if (self)
    if (Popup* popup = Popup::of(self)) popup->finish(true);
  if (hooks.toast) {
    hooks.toast(!wantBlock ? QStringLiteral("신고했어요. 확인 뒤 조치할게요")
                : blocked  ? QStringLiteral("신고했고, 이 사람을 차단했어요")
                           : QStringLiteral("신고했어요. 차단은 하지 못했어요"));
  }
}

QCoro::Task<bool> report_sheet::showReportSheet(QWidget* from, ReportHooks hooks, User user, QString conv,
                                                QString kind) {
  // The widget is used only here, before any wait, so it may go away while the sheet is open.
  OverlayHost* host = OverlayHost::of(from);
  if (!host) co_return false;
  auto* sheet = new ReportSheet(std::move(hooks), std::move(user), std::move(conv), std::move(kind));
  PopupOptions options;
  options.grabber = true;
  Popup* popup = host->openSheet(sheet, options);
  QPointer<Popup> guard(popup);
  const std::any result = co_await popup->result();
  // A sheet closed without a bool result counts as not reported.
  co_return resultAs<bool>(result).value_or(false);
}

QCoro::Task<bool> report_sheet::showBlockDialog(QWidget* from, ReportHooks hooks, User user) {
  const QString name = bidi::name(user.displayName());
  // The confirmation's box, with its list of what a block does at its own size and line height.
  DialogArgs ask;
  ask.title = name + QStringLiteral(" 님을 차단할까요?");
  ask.body = new WrapLabel(QStringLiteral("차단하면\n"
                                          "· 서로 글·쪽지·그림·사진이 오가지 않아요\n"
                                          "· 친구에서 빠지고, 다시 친구 요청을 받지 않아요\n"
                                          "· 같은 방에 있어도 그 사람 캐릭터가 안 보여요\n"
                                          "\n"
                                          "설정 > 차단한 사람 에서 언제든 풀 수 있어요."),
                           TextStyle{QStringLiteral("Round"), 13.5, 400, pal::c(pal::ink), 1.5});
  DialogAction no, yes;
  no.label = QStringLiteral("아니요");
  no.result = false;
  yes.label = QStringLiteral("차단");
  yes.result = true;
  yes.danger = true;
  ask.actions = {no, yes};
  // Index 0 of the actions is the refusal, so the default choice does not block anyone.
  ask.defaultAction = 0;
  // Closing the dialog without an answer counts as a no, and nothing is sent.
  if (!resultAs<bool>(co_await dialogs::show(from, ask)).value_or(false)) co_return false;
  try {
    co_await hooks.block(user.id);
  } catch (const ApiError& e) {
    if (hooks.toast) hooks.toast(e.message.isEmpty() ? QStringLiteral("차단하지 못했어요") : e.message);
    co_return false;
  } catch (...) {
    if (hooks.toast) hooks.toast(QStringLiteral("차단하지 못했어요"));
    co_return false;
  }
  // The block is done; a list that fails to reload does not undo it.
  if (hooks.refreshFriends) {
    try {
      co_await hooks.refreshFriends();
    } catch (...) {
    }
  }
  if (hooks.toast) hooks.toast(name + QStringLiteral(" 님을 차단했어요"));
  co_return true;
}
