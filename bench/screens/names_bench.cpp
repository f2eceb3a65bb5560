// What another person's long text costs the UI thread, against the same with a short one in the same run:
// a chat arriving from a friend whose name is 100,000 right-to-left letters, until its toast is painted,
// against a friend called "준"; a received note of 10,000 line breaks opened in the item detail, until
// the detail is painted, against a note of one line; and the conversation with a friend whose nickname is
// one letter under 100,000 combining marks, and the throw sheet choosing them on the floor of a room they
// share, each opened until painted, against the same for "준" (the sheet in a room without the first).
// Each prints the longest the UI thread went without running a 1 ms timer (goal 100 ms), the ratio to its
// peer, and the resident memory.
#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/config/fonts.h"
#include "app/core/item_store.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/relay.h"
#include "app/core/runtime.h"
#include "app/screens/chat_screen.h"
#include "app/screens/history_screen.h"
#include "app/screens/screen_context.h"
#include "app/screens/throw_sheet.h"
#include "app/state/session.h"
#include "app/ui/anim.h"
#include "app/ui/item_detail.h"
#include "app/ui/overlay_host.h"
#include "app/ui/toast_host.h"
#include "bench/support/server_thread.h"
#include "bench/support/signed_in.h"
#include "bench/support/stall_probe.h"
#include "tests/support/fake_credential_store.h"

namespace {

constexpr qint64 kMe = 1, kLong = 8, kShort = 9, kMarks = 10;
constexpr qint64 kYard = 4, kPorch = 5;  // rooms with kShort and kMarks, and with kShort alone
constexpr int kRuns = 5;

using bench_session::signIn;
using bench_session::spinUntil;
using bench_session::statusKb;

Json friendJson(qint64 id, const QString& nickname) {
  return Json{{"id", id},
              {"username", QStringLiteral("u%1").arg(id).toStdString()},
              {"nickname", nickname.toStdString()},
              {"charVersion", 0}};
}

std::string itemId(int n) {
  return QStringLiteral("i-%1").arg(n, 32, 16, QLatin1Char('0')).toStdString();
}

struct Rig {
  ServerThread& server;
  Session& session;
  QWidget& window;
  OverlayHost& host;
  ToastHost& toasts;
  QWidget& page;
};

// A chat from `from` arriving in a direct conversation, until its toast is on the screen.
qint64 chatStall(Rig& r, qint64 from, int n) {
  const QString text = QStringLiteral("안녕 %1").arg(n);
  const Json chat{{"t", "chat"},
                  {"id", QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0')).toStdString()},
                  {"conv", {{"dm", kMe}}},
                  {"text", text.toStdString()},
                  {"from", from}};
  StallProbe probe;
  r.server.with([&](FakeServer& f) { f.push(chat); });
  spinUntil("the toast", [&] { return r.toasts.current() && r.toasts.current()->text.endsWith(text); });
  (void)r.window.grab();
  return probe.longest();
}

// A note from the long-named friend received, then opened in the item detail until it is on the screen.
qint64 noteStall(Rig& r, const std::string& text, int n) {
  const std::string id = itemId(n);
  r.server.with([&](FakeServer& f) {
    f.push({{"t", "item"},
            {"item",
             {{"id", id},
              {"room", 3},
              {"kind", "note"},
              {"from", kLong},
              {"to", kMe},
              {"text", text},
              {"createdAt", 1'700'000'000}}}});
  });
  const QString key = QString::fromStdString(id);
  std::optional<StoredItem> item;
  spinUntil("the thrown item in the store",
            [&] { return (item = r.session.relay().store()->get(kMe, key)).has_value(); });
  QCoreApplication::processEvents();  // the item's own toast comes first: it is not what is weighed

  StallProbe probe;
  launch(history_screen::showItemDetail(&r.host, ScreenContext{r.session, Runtime::system()}, *item),
         QStringLiteral("[bench] detail"));
  spinUntil("the item's detail", [&] { return r.host.top() && r.host.top()->findChild<ItemDetail*>(); });
  (void)r.window.grab();
  const qint64 stall = probe.longest();
  r.host.top()->finish();
  spinUntil("the detail to close", [&] { return !r.host.top(); });
  return stall;
}

void spinFor(qint64 ms) {
  QElapsedTimer since;
  since.start();
  spinUntil("the time to pass", [&] { return since.elapsed() >= ms; });
}

// The direct conversation with `with` opened on the page, until it is on the screen.
qint64 conversationStall(Rig& r, qint64 with) {
  StallProbe probe;
  auto* chat =
      new ChatScreen(ScreenContext{r.session, Runtime::system()}, QStringLiteral("d%1").arg(with), &r.page);
  chat->setGeometry(r.page.rect());
  chat->show();
  QCoreApplication::processEvents();
  (void)r.window.grab();
  const qint64 stall = probe.longest();
  delete chat;
  QCoreApplication::processEvents();
  return stall;
}

// The throw sheet opened on the floor of `room` with `to` chosen, until it is on the screen.
qint64 throwSheetStall(Rig& r, qint64 room, qint64 to) {
  QCoro::waitFor(r.session.joinRoom(room));
  StallProbe probe;
  launch(throw_sheet::showThrowSheet(&r.host, ScreenContext{r.session, Runtime::system()},
                                     ThrowSheet{.target = to}),
         QStringLiteral("[bench] throw sheet"));
  spinUntil("the sheet", [&] { return r.host.top() != nullptr; });
  // Until the sheet has risen and shows each chip as its frames paint it.
  spinFor(500);
  (void)r.window.grab();
  const qint64 stall = probe.longest();
  // The sheet's last frames, as it sinks, are not the next one's.
  const QPointer<Popup> sheet(r.host.top());
  sheet->finish();
  spinUntil("the sheet to go", [&] { return sheet.isNull(); });
  spinFor(300);
  return stall;
}

qint64 median(std::vector<qint64> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const char* what, const std::vector<qint64>& ours, const std::vector<qint64>& peer) {
  const qint64 worst = *std::max_element(ours.begin(), ours.end());
  const qint64 a = median(ours), b = median(peer);
  std::printf(
      "%s: longest UI stall %lld ms median, %lld ms worst of %d (goal 100 ms: %s); peer %lld ms; "
      "ratio %.2fx\n",
      what, static_cast<long long>(a), static_cast<long long>(worst), kRuns, worst <= 100 ? "met" : "missed",
      static_cast<long long>(b), double(a) / double(std::max<qint64>(b, 1)));
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  bench_session::homeIn(home);
  QApplication app(argc, argv);
  fonts::registerRound();

  ServerThread server;
  const Json me{{"id", kMe}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}};
  const QString longName = QString(100'000, QChar(0x05D0));                         // right-to-left letters
  const QString marksName = QStringLiteral("a") + QString(100'000, QChar(0x0301));  // one grapheme
  const Json shortFriend = friendJson(kShort, QStringLiteral("준"));
  const Json marksFriend = friendJson(kMarks, marksName);
  server.with([&](FakeServer& f) {
    f.on("POST", "/api/auth/login", FakeResponse::json({{"token", "tok"}, {"user", me}}));
    f.on("GET", "/api/friends",
         FakeResponse::json(
             {{"friends", Json::array({friendJson(kLong, longName), shortFriend, marksFriend})}}));
    const auto room = [&](qint64 id, const char* name, const Json& members) {
      return Json{{"id", id},           {"name", name},  {"ownerId", kMe}, {"kind", "character"},
                  {"members", members}, {"createdAt", 1}};
    };
    f.on("GET", "/api/rooms",
         FakeResponse::json(Json::array({room(kYard, "마당", Json::array({me, shortFriend, marksFriend})),
                                         room(kPorch, "현관", Json::array({me, shortFriend}))})));
    f.on("GET", "/api/sync", FakeResponse::json({{"now", 1}, {"more", false}}));
  });

  std::unique_ptr<Session> s;
  QCoro::waitFor(signIn(std::make_shared<FakeCredentialStore>(), home.path() + QStringLiteral("/Documents"),
                        server.baseUrl(), s));
  spinUntil("the signed-in session's friends and room",
            [&] { return s->connected() && s->friendsLoaded() && s->roomById(kYard); });

  QWidget window;
  new Ticker(Runtime::system(), &window);
  auto* box = new QVBoxLayout(&window);
  box->setContentsMargins(0, 0, 0, 0);
  auto* host = new OverlayHost(&window);
  box->addWidget(host);
  auto* page = new QWidget;
  page->setAutoFillBackground(true);
  host->setBase(page);
  ToastHost toasts(Runtime::system().timers, true, 340, &window);
  toasts.claim(s->appToast());
  window.resize(420, 800);
  window.show();
  QCoreApplication::processEvents();
  Rig rig{server, *s, window, *host, toasts, *page};

  const qint64 before = statusKb("VmRSS:");
  std::vector<qint64> longChats, shortChats, longNotes, shortNotes;
  int n = 0;
  for (int run = 0; run < kRuns; ++run) {
    shortChats.push_back(chatStall(rig, kShort, ++n));
    longChats.push_back(chatStall(rig, kLong, ++n));
  }
  const qint64 afterChats = statusKb("VmRSS:");
  const std::string longNote = std::string(10'000, '\n') + "끝";
  for (int run = 0; run < kRuns; ++run) {
    shortNotes.push_back(noteStall(rig, "점심 같이 먹자!", ++n));
    longNotes.push_back(noteStall(rig, longNote, ++n));
  }
  const qint64 afterNotes = statusKb("VmRSS:");
  std::vector<qint64> marksChats, shortChatsOpened, marksSheets, shortSheets;
  for (int run = 0; run < kRuns; ++run) {
    shortChatsOpened.push_back(conversationStall(rig, kShort));
    marksChats.push_back(conversationStall(rig, kMarks));
  }
  for (int run = 0; run < kRuns; ++run) {
    shortSheets.push_back(throwSheetStall(rig, kPorch, kShort));
    marksSheets.push_back(throwSheetStall(rig, kYard, kMarks));
  }
  std::printf("a chat from a friend named by %lld right-to-left letters, until its toast is painted\n",
              static_cast<long long>(longName.size()));
  report("  long name against \"준\"", longChats, shortChats);
  std::printf("a received note of 10,000 line breaks opened in the item detail\n");
  report("  long note against one line", longNotes, shortNotes);
  std::printf("a friend named by one letter under %lld combining marks, against \"준\"\n",
              static_cast<long long>(marksName.size() - 1));
  report("  their conversation opened", marksChats, shortChatsOpened);
  report("  the throw sheet choosing them", marksSheets, shortSheets);
  std::printf(
      "resident memory %.0f MB signed in, %.0f MB after the chats, %.0f MB after the notes, %.0f MB at the "
      "end (peak %.0f MB)\n",
      before / 1024.0, afterChats / 1024.0, afterNotes / 1024.0, statusKb("VmRSS:") / 1024.0,
      statusKb("VmHWM:") / 1024.0);
  s->dispose();
  return 0;
}
