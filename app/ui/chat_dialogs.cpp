/*
 * Asks a conversation's small questions as coroutines that wait for a sheet or a dialog, and
 * builds the typing line. pickMember settles the cases of nobody and of one other member at once
 * and opens a sheet for two or more; a tapped row finishes the sheet with its index, which is then
 * turned back into a user. askResend does the same with two actions that carry a bool. A sheet
 * closed without a pick ends as nullopt, a dialog without an answer as false.
 */
#include "app/ui/chat_dialogs.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/core/bidi.h"
#include "app/ui/dialogs.h"
#include "app/ui/hover_row.h"
#include "app/ui/overlay_host.h"
#include "app/ui/tokens.h"
#include "app/ui/wrap_label.h"

namespace {

// One person in the sheet: the display name over "@" and the user name; the whole row takes the tap.
class PersonEntry : public HoverRow {
 public:
  PersonEntry(const User& u, QWidget* parent) : HoverRow(parent) {
    setText(u.displayName());
    setAttribute(Qt::WA_Hover);
    setFixedHeight(52);
    // A button takes its natural width as its least: the row would be as wide as its longest name.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 6, 8, 6);
    col->setSpacing(1);
    // One line each, cut with "…": a name without blanks never widens the sheet.
    for (WrapLabel* l :
         {new WrapLabel(u.displayName(), textstyle::rowStrong, pal::ink, this),
          new WrapLabel(QStringLiteral("@") + u.username, textstyle::FontToken{12}, pal::muted, this)}) {
      l->setMaxLines(1);
      // Mouse events pass through the labels to the button beneath, which handles press, hover and
      // click for the whole row.
      l->setAttribute(Qt::WA_TransparentForMouseEvents);
      col->addWidget(l);
    }
  }
};

}  // namespace

namespace chat_screen {

QCoro::Task<std::optional<User>> pickMember(QWidget* from, QList<User> members, qint64 me,
                                            std::function<void(const QString&)> toast) {
  QList<User> others;
  for (const User& m : members)
    if (m.id != me) others.append(m);
  if (others.isEmpty()) {
    if (toast) toast(QStringLiteral("이 방에는 다른 사람이 없어요"));
    co_return std::nullopt;
  }
  if (others.size() == 1) co_return others.first();
  OverlayHost* host = OverlayHost::of(from);
  if (!host) co_return std::nullopt;
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 4, 16, 16);
  col->setSpacing(2);
  col->addWidget(
      ui::plainLabel(QStringLiteral("누구를 신고·차단할까요?"), ui::roundFont(16, 800), pal::ink, body));
  QPointer<QWidget> guard(body);
  for (int i = 0; i < others.size(); ++i) {
    auto* entry = new PersonEntry(others[i], body);
    // The row reports its index rather than a user, so `i` has to match `others`, which stays
    // unchanged while the sheet is open. With `body` as the context the connection ends together
    // with it, and a click that finds no popup does nothing.
    QObject::connect(entry, &QAbstractButton::clicked, body, [guard, i] {
      if (Popup* p = guard ? Popup::of(guard) : nullptr) p->finish(i);
    });
    col->addWidget(entry);
  }
  PopupOptions options;
  options.grabber = true;
  // `others` is a local of the coroutine, so it is still valid after the wait, whatever has
  // happened to the room's own list meanwhile.
  const std::optional<int> i = resultAs<int>(co_await host->openSheet(body, options)->result());
  if (!i || *i < 0 || *i >= others.size()) co_return std::nullopt;
  co_return others.at(*i);
}

QCoro::Task<bool> askResend(QWidget* from, ChatMsg msg) {
  DialogArgs d;
  d.title = QStringLiteral("못 보냈어요");
  d.text = msg.err.isEmpty() ? QStringLiteral("다시 보낼까요?") : msg.err;
  DialogAction no, yes;
  no.label = QStringLiteral("닫기");
  no.result = false;
  yes.label = QStringLiteral("다시 보내기");
  yes.result = true;
  d.actions = {no, yes};
  co_return resultAs<bool>(co_await dialogs::show(from, d)).value_or(false);
}

// Each name is isolated before the join, so that a right-to-left name can't reorder the commas,
// its neighbours or the words after it.
QString typingText(const QStringList& names) {
  QStringList isolated;
  for (const QString& name : names)
    isolated << bidi::name(name);
  return names.isEmpty() ? QString() : isolated.join(QStringLiteral(", ")) + QStringLiteral(" 입력 중…");
}

}  // namespace chat_screen
