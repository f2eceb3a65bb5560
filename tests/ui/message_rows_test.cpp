// A conversation's rows following its messages and items as they change: each change lays out only the
// rows it reaches and leaves the model's other rows alone, and the rows always come out as a whole build
// of the same lists would make them; the reader at the bottom stays there and one further up keeps place.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTimeZone>
#include <QVBoxLayout>
#include <random>

#include "app/ui/message_list.h"
#include "app/ui/message_rows.h"
#include "tests/ui/ui_rig.h"

namespace {

const QTimeZone kZone("Asia/Seoul");
constexpr qint64 kMe = 1, kPeer = 2, kThird = 3;

qint64 minute(int day, int hour, int mi) {
  return QDateTime(QDate(2027, 3, day), QTime(hour, mi), kZone).toMSecsSinceEpoch();
}

ChatMsg chat(int n, qint64 from, qint64 ts) {
  ChatMsg m;
  m.id = QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0'));
  m.from = from;
  m.ts = ts;
  m.text = QStringLiteral("메시지 %1").arg(n);
  return m;
}

StoredItem note(const char* id, qint64 from, qint64 ms) {
  StoredItem it;
  it.id = QString::fromLatin1(id);
  it.from = from;
  it.kind = ItemKind::note;
  it.text = QStringLiteral("쪽지");
  it.createdAt = ms / 1000;
  return it;
}

// 200 messages a minute apart on one day, in runs of three of each sender, the peer's last.
QList<ChatMsg> conversation() {
  QList<ChatMsg> out;
  for (int i = 0; i < 200; ++i)
    out.append(chat(i, (i / 3) % 2 ? kMe : kPeer, minute(1, 9, 0) + i * 60'000));
  return out;
}

// The look the screen gives a row; counts the rows it was asked for.
struct Looks {
  int dressed = 0;
  QSet<QString> failed;  // my messages shown as failed
  chat_screen::Dress dress() {
    return [this](MessageRow& row) {
      ++dressed;
      if (row.row.isDay()) return;
      row.mine = row.row.from() == kMe;
      row.name = QStringLiteral("사람 %1").arg(row.row.from());
      row.inRoom = true;
      if (row.row.msg && failed.contains(row.row.msg->id)) row.status = MsgStatus::failed;
    };
  }
};

// Row by row what a whole build makes of the same lists.
void expectWhole(const MessageModel& model, const QList<ChatMsg>& msgs, const QList<StoredItem>& items,
                 Looks& looks) {
  const QList<MessageRow> whole = chat_screen::dressedRows(msgs, items, kZone, looks.dress());
  ASSERT_EQ(model.rowCount(), whole.size());
  for (int i = 0; i < whole.size(); ++i) {
    const MessageRow& a = model.at(i);
    const MessageRow& b = whole.at(i);
    ASSERT_EQ(a.row.id(), b.row.id()) << "row " << i;
    EXPECT_EQ(a.row.first, b.row.first) << "row " << i;
    EXPECT_EQ(a.row.last, b.row.last) << "row " << i;
    EXPECT_EQ(a.row.msg, b.row.msg) << "row " << i;
    EXPECT_EQ(a.row.item, b.row.item) << "row " << i;
    EXPECT_EQ(a.status, b.status) << "row " << i;
    EXPECT_EQ(a.name, b.name) << "row " << i;
  }
}

struct Rig {
  UiRig ui;
  MessageList* list;
  Looks looks;
  chat_screen::Timeline timeline;
  QList<ChatMsg> msgs = conversation();
  QList<StoredItem> items;

  Rig() : ui(QSize(400, 600)) {
    auto* box = new QVBoxLayout(ui.page);
    box->setContentsMargins(0, 0, 0, 0);
    list = new MessageList(ui.page);
    list->model()->setZone(kZone);
    box->addWidget(list);
    UiRig::settle();
    list->setRows(chat_screen::dressedRows(msgs, items, kZone, looks.dress()));
    timeline.reset(msgs, items, kZone);
    UiRig::settle();
  }
  MessageModel* model() const { return list->model(); }
  // The screen's step: the lists as they are now, into the list.
  bool follow() {
    bool changed = false;
    list->change([&](MessageModel& m) { changed = timeline.follow(m, msgs, items, looks.dress()); });
    UiRig::settle();
    return changed;
  }
  int rowOf(const QString& id) const { return model()->indexOfId(id); }
};

// Which rows the model told the view of, as ranges "first-last".
QStringList ranges(const QSignalSpy& spy) {
  QStringList out;
  for (const QList<QVariant>& s : spy)
    out << QStringLiteral("%1-%2").arg(s.at(1).toInt()).arg(s.at(2).toInt());
  return out;
}

QStringList changedRows(const QSignalSpy& spy) {
  QStringList out;
  for (const QList<QVariant>& s : spy)
    out << QStringLiteral("%1-%2")
               .arg(s.at(0).value<QModelIndex>().row())
               .arg(s.at(1).value<QModelIndex>().row());
  return out;
}

}  // namespace

// Each change reaches the rows it must and no further: the new row and its day line come in, and only a
// neighbour whose grouping the change alters is told of it. The rows laid out again are a handful, never the
// conversation.
TEST(MessageRows, AChangeLaysOutOnlyTheRowsItReaches) {
  const qint64 last = minute(1, 9, 0) + 199 * 60'000;
  struct Case {
    const char* what;
    std::function<void(Rig&)> change;
    QStringList inserted, removed, changed;  // "first-last" as the model tells them, after the change
  };
  const Case cases[] = {
      {"the peer again within the minute: the row above is no longer the last of its run",
       [&](Rig& r) { r.msgs.append(chat(500, kPeer, last + 20'000)); },
       {"201-201"},
       {},
       {"200-200"}},
      {"mine after the peer's: nothing above changes",
       [&](Rig& r) { r.msgs.append(chat(500, kMe, last + 20'000)); },
       {"201-201"},
       {},
       {}},
      {"the next day: a day line and the row",
       [&](Rig& r) { r.msgs.append(chat(500, kPeer, minute(2, 8, 0))); },
       {"201-202"},
       {},
       {}},
      {"a late message from another sender between two runs: in its place",
       [&](Rig& r) { r.msgs.insert(100, chat(500, kThird, minute(1, 9, 0) + 99 * 60'000 + 30'000)); },
       {"101-101"},
       {},
       {}},
      {"a note thrown to the room at the end",
       [&](Rig& r) { r.items.append(note("i-new", kMe, last + 120'000)); },
       {"201-201"},
       {},
       {}},
      {"one of mine refused: its row alone",
       [&](Rig& r) {
         r.msgs[4].err = QStringLiteral("blocked");
         r.looks.failed.insert(r.msgs[4].id);
       },
       {},
       {},
       {"5-5"}},
      {"the oldest fifty let go: the rest keep their rows",
       [&](Rig& r) { r.msgs.remove(0, 50); },
       {},
       {"1-50"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    ASSERT_EQ(rig.model()->rowCount(), 201);  // a day line and 200 messages
    QSignalSpy inserted(rig.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rig.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(rig.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(rig.model(), &QAbstractItemModel::modelReset);
    QSignalSpy moved(rig.model(), &QAbstractItemModel::layoutChanged);
    const int measuredBefore = rig.list->view()->measuredRows();
    rig.looks.dressed = 0;
    c.change(rig);
    EXPECT_TRUE(rig.follow());
    EXPECT_EQ(ranges(inserted), c.inserted);
    EXPECT_EQ(ranges(removed), c.removed);
    EXPECT_EQ(changedRows(changed), c.changed);
    EXPECT_EQ(reset.count() + moved.count(), 0);
    EXPECT_LE(rig.looks.dressed, 4) << "rows made again";
    EXPECT_LE(rig.list->view()->measuredRows(), measuredBefore + 2) << "rows measured again";
    expectWhole(*rig.model(), rig.msgs, rig.items, rig.looks);
    rig.looks.dressed = 0;
    EXPECT_FALSE(rig.follow()) << "the same lists again change nothing";
    EXPECT_EQ(rig.looks.dressed, 0);
  }
}

// Any sequence of arrivals (late ones, from anyone, on any day), refusals, items and let-go heads leaves the
// rows as a whole build makes them.
TEST(MessageRows, ManyChangesInARowMatchAWholeBuild) {
  Rig rig;
  std::mt19937 rng(11);
  const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  int next = 1000;
  for (int step = 0; step < 150; ++step) {
    SCOPED_TRACE(step);
    switch (pick(6)) {
      case 0:
      case 1: {  // a new one, now or late, maybe on another day
        const qint64 base = rig.msgs.isEmpty() ? minute(1, 9, 0) : rig.msgs.last().ts;
        const qint64 ts = base + qint64(pick(5) - 1) * 40'000 * (pick(4) == 0 ? 100 : 1);
        ChatMsg m = chat(next++, 1 + pick(3), ts);
        auto at = std::upper_bound(rig.msgs.begin(), rig.msgs.end(), m,
                                   [](const ChatMsg& a, const ChatMsg& b) { return ChatMsg::cmp(a, b) < 0; });
        rig.msgs.insert(at - rig.msgs.begin(), m);
        break;
      }
      case 2:  // several at once
        for (int k = 0; k < 3; ++k)
          rig.msgs.append(chat(next++, 1 + pick(3), rig.msgs.last().ts + 10'000));
        break;
      case 3:  // a refusal or a reply to one
        if (!rig.msgs.isEmpty()) {
          ChatMsg& m = rig.msgs[pick(int(rig.msgs.size()))];
          m.err = m.err.isEmpty() ? QStringLiteral("blocked") : QString();
        }
        break;
      case 4: {  // an item, or one taken away
        if (!rig.items.isEmpty() && pick(2) == 0) {
          rig.items.removeAt(pick(int(rig.items.size())));
        } else {
          const QByteArray id = "i-" + QByteArray::number(next++);
          rig.items.append(note(id.constData(), 1 + pick(3), rig.msgs.at(pick(int(rig.msgs.size()))).ts + 1));
        }
        break;
      }
      case 5:  // the oldest let go
        rig.msgs.remove(0, std::min<qsizetype>(rig.msgs.size() - 1, 1 + pick(5)));
        break;
    }
    rig.follow();
    expectWhole(*rig.model(), rig.msgs, rig.items, rig.looks);
    if (HasFatalFailure()) return;
  }
}

// The reader at the bottom stays there as rows come; one further up keeps what is in sight where it is.
TEST(MessageRows, TheReaderKeepsThePlace) {
  Rig rig;
  QScrollBar* bar = rig.list->view()->verticalScrollBar();
  ASSERT_EQ(rig.list->fromBottom(), 0);
  rig.msgs.append(chat(500, kPeer, rig.msgs.last().ts + 60'000));
  rig.follow();
  EXPECT_EQ(rig.list->fromBottom(), 0) << "at the bottom, the new row shows";

  bar->setValue(bar->maximum() - 400);
  UiRig::settle();
  const QModelIndex top = rig.list->view()->indexAt(QPoint(10, 5));
  const QString inSight = rig.model()->at(top.row()).row.id();
  const int y = rig.list->view()->visualRect(top).top();
  for (int k = 0; k < 3; ++k)
    rig.msgs.append(chat(501 + k, kPeer, rig.msgs.last().ts + 60'000));
  rig.msgs.remove(0, 10);  // rows go above as well
  rig.follow();
  const int row = rig.rowOf(inSight);
  ASSERT_GE(row, 0);
  EXPECT_EQ(rig.list->view()->visualRect(rig.model()->index(row)).top(), y);
}
