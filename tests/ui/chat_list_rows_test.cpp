// Rows of the conversation list: previews, unread pills, mosaics, taps.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPainter>
#include <QPromise>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "app/core/bounds.h"
#include "app/ui/char_avatar.h"
#include "app/ui/chat_list_rows.h"
#include "app/ui/emoji_pictures.h"
#include "tests/support/drawn_text.h"
#include "tests/support/pictures.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/ui/ui_rig.h"

namespace {

// Checks the conversation list from its texts up to its painted rows. The preview and pill texts
// are compared directly; the model is filled either with ready items or with keys and a maker that
// builds an item on demand, and signal spies count what it tells the view. Faces and emoji
// pictures arrive later from elsewhere, so those tests look at the row before the answer, let the
// event loop run, and look again. Spies are set up just before the step they measure, so earlier
// signals do not count.
constexpr qint64 kMe = 1;

// A non-empty err marks the message as failed. The id is the same for every message, which is
// enough because previews are made from one message at a time.
ChatMsg said(qint64 from, QString text, QString err = {}) {
  ChatMsg m;
  m.id = QStringLiteral("c-1");
  m.from = from;
  m.text = std::move(text);
  m.err = std::move(err);
  return m;
}

QString nameOf(qint64 id) {
  return id == 2 ? QStringLiteral("다람쥐") : QStringLiteral("친구");
}

User user(qint64 id, QString nick) {
  User u;
  u.id = id;
  u.nickname = std::move(nick);
  u.username = QStringLiteral("u%1").arg(id);
  return u;
}

// One row of a list as its delegate paints it, on a widget of its own.
class OneRow : public QWidget {
 public:
  // Keeps a reference to the list's delegate and a plain QModelIndex, which does not follow model
  // changes. The list must outlive this widget, and its rows must not be moved or reset while the
  // widget is in use.
  OneRow(const ChatListView& list, int row)
      : _delegate(*qobject_cast<ChatListDelegate*>(list.itemDelegate())), _index(list.chats()->index(row)) {
    // The viewport's width gives the title the same room as in the list, so it is cut at the same
    // place.
    resize(list.viewport()->width(), ChatListDelegate::kRowHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    _delegate.paintRow(p, _index, rect(), false);
  }

 private:
  const ChatListDelegate& _delegate;
  QModelIndex _index;
};

}  // namespace

TEST(ChatListRows, Previews) {
  struct Case {
    const char* what;
    std::optional<ChatMsg> last;
    bool room;
    const char* want;
  };
  const Case cases[] = {
      {"a room without messages", std::nullopt, true, "대화를 시작해 보세요"},
      {"a direct one without messages", std::nullopt, false, ""},
      {"line breaks become blanks", said(2, QStringLiteral("하나\n둘\r\n셋")), false, "하나 둘 셋"},
      {"a room names the sender", said(2, QStringLiteral("안녕")), true, "다람쥐: 안녕"},
      {"but not me", said(kMe, QStringLiteral("안녕")), true, "안녕"},
      {"my failed message in a room", said(kMe, QStringLiteral("안녕"), QStringLiteral("x")), true,
       "못 보냄 · 안녕"},
      {"someone else's error mark means nothing", said(2, QStringLiteral("안녕"), QStringLiteral("x")), false,
       "안녕"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chat_list_screen::preview(c.last, c.room, kMe, nameOf), QString::fromUtf8(c.want)) << c.what;
  // A long text keeps its "…" even when line breaks folded into blanks make its head shorter.
  const QString preview =
      chat_list_screen::preview(said(2, QStringLiteral("a\r\n") + QString(5000, u'b')), false, kMe, nameOf);
  // The first 400 raw characters are a, CR, LF and 397 b. CR LF folds into one blank, which leaves
  // 399, and the "…" brings the result back to 400. A check of the folded length alone could miss
  // that the text was cut.
  EXPECT_EQ(preview, QStringLiteral("a ") + QString(397, u'b') + QStringLiteral("…"));
}

TEST(ChatListRows, UnreadPill) {
  // 999 is the last number shown exactly and 1000 the first one capped; zero gives an empty text.
  const std::pair<qint64, const char*> cases[] = {
      {0, ""}, {1, "1"}, {999, "999"}, {1000, "999+"}, {52'000, "999+"}};
  for (const auto& [n, want] : cases)
    EXPECT_EQ(chat_list_screen::unreadText(n), QString::fromUtf8(want)) << n;
}

TEST(ChatListRows, RowsUpdateInPlaceAndATapNamesTheConversation) {
  UiRig ui(QSize(400, 520));
  auto* box = new QVBoxLayout(ui.page);
  box->setContentsMargins(0, 0, 0, 0);
  auto* list = new ChatListView(ui.page);
  box->addWidget(list);

  ChatListItem room;
  room.key = QStringLiteral("r12");
  room.room = true;
  room.title = QStringLiteral("우리 동네 산책 모임");
  room.members = {user(2, QStringLiteral("다람쥐")), user(3, QStringLiteral("고양이")),
                  user(4, QStringLiteral("너구리")), user(5, QStringLiteral("수달"))};
  // Statuses go by position: each belongs to the member at the same index.
  room.statuses = {Status::online, Status::away, Status::online, Status::dnd};
  // Larger than the four members given. In the other items too, count exceeds the member list: one
  // member and 2, none and 1, two and 3.
  room.count = 6;
  room.preview = chat_list_screen::preview(said(2, QStringLiteral("내일 아침 7시에 공원 입구에서 만나요!")),
                                           true, kMe, nameOf);
  room.hasLast = true;
  room.time = QStringLiteral("오후 3:12");
  room.unread = 1200;
  ChatListItem dm;
  dm.key = QStringLiteral("d2");
  dm.title = QStringLiteral("다람쥐");
  dm.members = {user(2, QStringLiteral("다람쥐"))};
  dm.statuses = {Status::busy};
  dm.count = 2;
  dm.preview = chat_list_screen::preview(said(kMe, QStringLiteral("이따 봐"), QStringLiteral("x")), false,
                                         kMe, nameOf);
  dm.hasLast = true;
  dm.time = QStringLiteral("어제");
  dm.unread = 3;
  ChatListItem lonely;
  lonely.key = QStringLiteral("r13");
  lonely.room = true;
  lonely.title = QStringLiteral("혼자 쓰는 방");
  lonely.count = 1;
  lonely.preview = chat_list_screen::preview(std::nullopt, true, kMe, nameOf);
  ChatListItem pair;
  pair.key = QStringLiteral("r14");
  pair.room = true;
  pair.title = QStringLiteral("둘이서");
  pair.members = {user(3, QStringLiteral("고양이")), user(6, QStringLiteral("토끼"))};
  pair.statuses = {Status::online, Status::online};
  pair.count = 3;
  pair.preview = QStringLiteral("고양이: 사진 봤어?");
  pair.hasLast = true;
  pair.time = QStringLiteral("3월 2일");
  list->chats()->setItems({room, dm, lonely, pair});
  UiRig::settle();
  (void)saveScreen(ui.window, QStringLiteral("chat_list_rows"));

  // Created after the first setItems, so that filling the empty list is not counted.
  QSignalSpy changed(list->chats(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(list->chats(), &QAbstractItemModel::modelReset);
  dm.unread = 4;
  // The same keys in the same order with one item changed must give a single dataChanged. A reset
  // would make the view drop its selection and current row.
  list->chats()->setItems({room, dm, lonely, pair});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(reset.count(), 0);

  QSignalSpy opened(list, &ChatListView::opened);
  const QRect r = list->rowRect(1);
  // rowRect is in viewport coordinates while the click is given in the window's, hence the
  // mapping.
  ui.clickAt(list->viewport()->mapTo(&ui.window, r.center()));
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("d2"));
}

// A face answered after the list went finds no model and is left alone.
TEST(ChatListRows, AFaceAnsweredAfterItsModelWentIsLeftAlone) {
  // Declared outside the block so that it outlives the model and can still be answered after the
  // model is destroyed.
  QPromise<QByteArray> promise;
  {
    ChatListModel model;
    model.setAvatarSource([&promise](qint64, qint64) { return promise.future(); });
    User friendOf;
    friendOf.id = 5;
    friendOf.charVersion = 1;
    model.face(friendOf);
  }
  promise.start();
  promise.addResult(QByteArray("not a picture"));
  promise.finish();
  // Runs whatever the answer may have queued. There is nothing to compare: the test passes if no
  // callback touches the destroyed model.
  QCoreApplication::processEvents();
}

// A member's face is read off the UI thread within the face bound, at the size the mosaic shows it: the
// doll stands until it is read, and for good when it is refused or is no picture.
TEST(ChatListRows, FacesAreReadWithinTheirBoundAtTheMosaicsSize) {
  // Copies of a QImage share their cacheKey, so equal keys mean the very same doll image and not
  // just similar pixels.
  const qint64 doll = widgets::defaultCharImage().cacheKey();
  const struct {
    const char* what;
    QByteArray bytes;
    bool read;
  } cases[] = {
      {"at the bound", pictures::png(bounds::kFace.side, bounds::kFace.side, 0xFFFF0000), true},
      {"past it", pictures::png(bounds::kFace.side + 1, bounds::kFace.side + 1, 0xFFFF0000), false},
      {"no picture", QByteArray("not a picture"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QPromise<QByteArray> promise;
    ChatListModel model;
    model.setAvatarSource([&promise](qint64, qint64) { return promise.future(); });
    model.setKeys({QStringLiteral("d5")}, [](const QString&) {
      ChatListItem it;
      User u = user(5, QStringLiteral("친구"));
      u.charVersion = 1;
      it.members = {u};
      return it;
    });
    const User u = model.at(0).members.at(0);
    // The first call returns the doll at once and asks the source for the bytes; the promise is
    // still unanswered here.
    EXPECT_EQ(model.face(u).cacheKey(), doll);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    promise.start();
    promise.addResult(c.bytes);
    promise.finish();
    // hasFace has to become true for refused bytes as well, so it means the reading is over, not
    // that a picture was found. Waiting keeps the event loop running for the worker's result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.hasFace(u); }, 10'000)) << "the face read";
    const QImage face = model.face(u);
    if (c.read) {
      EXPECT_NE(face.cacheKey(), doll);
      EXPECT_LE(face.width(), 2 * ChatListDelegate::kMosaic) << "kept at the size shown";
      // The source is plain opaque red, so the centre pixel stays red through any scaling.
      EXPECT_EQ(face.pixelColor(face.width() / 2, face.height() / 2), QColor(Qt::red));
    } else {
      EXPECT_EQ(face.cacheKey(), doll);
    }
    // A refused face also sends its one change, though the doll stays.
    EXPECT_EQ(changed.count(), 1) << "its row told";
  }
}

// A list of many conversations makes a row's item only when the row is read, and a change of one
// conversation places its row alone: moved, added or left where it is, told to the view as just that.
TEST(ChatListRows, OneRowIsPlacedAtATimeAndRowsAreMadeOnlyWhenRead) {
  QStringList asked;
  const ChatListModel::Maker make = [&asked](const QString& key) {
    asked << key;
    ChatListItem it;
    // The line break shows that the model folds titles itself, and the key is left unset so that
    // the model has to fill it in.
    it.title = key + QStringLiteral("\n방");
    return it;
  };
  {
    ChatListModel lazy;
    lazy.setKeys({"a", "b", "c", "d", "e"}, make);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(lazy.at(2).title, QStringLiteral("c 방"));
    EXPECT_EQ(lazy.at(2).key, QStringLiteral("c"));
    EXPECT_EQ(lazy.data(lazy.index(3), Qt::UserRole).toString(), QStringLiteral("d"));
    // Reading row 2 twice ran the maker once, and asking row 3 for its key through UserRole did
    // not run it at all.
    EXPECT_EQ(asked, QStringList({"c"})) << "made once, when read";
  }

  ChatListModel model;
  // Aborts the run if the model's signals and rows disagree. The tester also calls data() on its
  // own, so from here on asked is checked with contains and not for an exact list.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.setKeys({"a", "b", "c", "d", "e"}, make);
  const auto keys = [&model] {
    QStringList out;
    for (int i = 0; i < model.count(); ++i)
      out << model.keyAt(i);
    return out;
  };
  const struct {
    const char* what;
    const char* key;
    // The row where the key ends up, counted after the move: a placed at 3 in a b c d e gives b c
    // d a e. Each case starts from the order the previous one left.
    int to;
    QStringList order;
    int moved, inserted;
  } cases[] = {
      {"down", "a", 3, {"b", "c", "d", "a", "e"}, 1, 0},
      {"up to the top", "e", 0, {"e", "b", "c", "d", "a"}, 1, 0},
      {"where it is", "c", 2, {"e", "b", "c", "d", "a"}, 0, 0},
      {"to the end", "b", 4, {"e", "c", "d", "a", "b"}, 1, 0},
      {"new, at the top", "f", 0, {"f", "e", "c", "d", "a", "b"}, 0, 1},
      {"new, at the end", "g", 6, {"f", "e", "c", "d", "a", "b", "g"}, 0, 1},
      {"new, in between", "h", 3, {"f", "e", "c", "h", "d", "a", "b", "g"}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString key = QString::fromLatin1(c.key);
    // Makes the existing row's item beforehand, so that the maker running again after place()
    // proves the old item was dropped. A new key has no row yet and is skipped.
    if (const int i = model.indexOf(key); i >= 0) (void)model.at(i);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    asked.clear();
    model.place(key, c.to);
    EXPECT_EQ(keys(), c.order);
    EXPECT_EQ(moved.count(), c.moved);
    EXPECT_EQ(inserted.count(), c.inserted);
    EXPECT_EQ(reset.count(), 0);
    if (c.inserted == 0) {
      ASSERT_EQ(changed.count(), 1) << "the placed row repaints, and no other";
      EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), c.to);
      EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), c.to);
    }
    EXPECT_EQ(model.at(c.to).key, key);
    EXPECT_TRUE(asked.contains(key)) << "the placed row is made anew";
  }

  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  EXPECT_TRUE(model.remove(QStringLiteral("d")));
  // A second removal finds no such key, returns false and sends no signal, so the count below
  // stays at 1.
  EXPECT_FALSE(model.remove(QStringLiteral("d")));
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(keys(), QStringList({"f", "e", "c", "h", "a", "b", "g"}));

  // The same keys again keep their rows and have them made anew; others make a fresh list.
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  (void)model.at(0);
  asked.clear();
  model.setKeys(keys(), make);
  EXPECT_EQ(reset.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
  // One signal spans the whole list: with seven keys, rows 0 to 6.
  EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), model.count() - 1);
  (void)model.at(0);
  EXPECT_TRUE(asked.contains(QStringLiteral("f")));
  // Different keys cannot keep their rows, so this is the one call here that may reset the model.
  model.setKeys({"b", "a"}, make);
  EXPECT_EQ(reset.count(), 1);
  const QList<ChatListItem> all = model.items();
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(all[1].title, QStringLiteral("a 방"));
}

// A room named in emoji joined by ZWJ at the bound of a name, its last message of them too: the row shapes
// and draws no emoji glyph itself (each title cost 30 ms so), the pictures come from the worker and change
// the row's key so that it is painted again, and the title is cut with "…" where its line ends.
TEST(ChatListRows, EmojiInTitlesAndPreviewsAreDrawnFromPicturesMadeAside) {
  UiRig ui(QSize(400, 520));
  auto* box = new QVBoxLayout(ui.page);
  box->setContentsMargins(0, 0, 0, 0);
  auto* list = new ChatListView(ui.page);
  box->addWidget(list);
  // Three code points in five UTF-16 units, but a single grapheme, so repeating it kNameGraphemes
  // times reaches the name's bound exactly.
  const QString couple = QString::fromUcs4(U"\U0001F469\u200D\U0001F469");
  ChatListItem room;
  room.key = QStringLiteral("r12");
  room.room = true;
  room.title = couple.repeated(int(bounds::kNameGraphemes));
  room.count = 3;
  room.preview = chat_list_screen::preview(said(2, couple.repeated(20)), true, kMe, nameOf);
  room.hasLast = true;
  list->chats()->setItems({room});
  UiRig::settle();
  OneRow row(*list, 0);
  const auto* delegate = qobject_cast<ChatListDelegate*>(list->itemDelegate());
  // Taken before the pictures arrive, as is the picture count below; both are needed for the
  // comparison afterwards.
  const QString keyBefore = delegate->rowKey(list->chats()->index(0));
  const int before = DrawnText(row).pictures();
  EXPECT_FALSE(DrawnText(row).drewEmoji());

  const std::shared_ptr<emoji_pictures::Maker> maker = emoji_pictures::Maker::shared();
  // Both conditions are needed: pending can be 0 before anything was asked for, and arrived can be
  // above 0 while other pictures are still being made.
  ASSERT_TRUE(spinUntil([&] { return emoji_pictures::counts().arrived > 0 && maker->pending() == 0; }))
      << "the emoji's pictures from the worker";
  UiRig::settle();
  // An unchanged key would let a row painted without the pictures pass as current.
  EXPECT_NE(delegate->rowKey(list->chats()->index(0)), keyBefore);
  const DrawnText after(row);
  EXPECT_FALSE(after.drewEmoji());
  EXPECT_GT(after.pictures(), before);
  EXPECT_EQ(emoji_pictures::counts().madeOnUi, 0);
  (void)saveScreen(ui.window, QStringLiteral("chat_list_emoji_titles"));
}
