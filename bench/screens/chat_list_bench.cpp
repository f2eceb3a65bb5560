// A /sync page of 20,000 direct conversations from 20,000 strangers arriving at sign-in, the chat list
// opened over them, and one conversation changing while it is open. Each prints the longest the UI thread
// went without running a 1 ms timer (goal 100 ms) against a plain peer in the same run: the same page
// fetched and parsed on the UI thread, a plain QListView over the same 20,000 titles opened to its first
// frame, and that list moving one row to its top; with the chat index's size and the files written. Last,
// the next sign-in over the 20,000 stored conversations, to the list showing them, against the same
// sign-in over 20.
#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringListModel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/config/fonts.h"
#include "app/core/chat_relay.h"
#include "app/core/chat_store.h"
#include "app/core/launch.h"
#include "app/core/runtime.h"
#include "app/core/vault_io.h"
#include "app/screens/chat_list_screen.h"
#include "app/screens/screen_context.h"
#include "app/state/session.h"
#include "app/ui/chat_list_rows.h"
#include "bench/support/server_thread.h"
#include "bench/support/signed_in.h"
#include "bench/support/stall_probe.h"
#include "tests/support/fake_credential_store.h"

namespace {

constexpr qint64 kMe = 1;
constexpr int kConvs = 20'000;
constexpr qint64 kFirstStranger = 100'000;
constexpr qint64 kFirstTs = 1'700'000'000'000;
constexpr int kWidth = 420, kHeight = 800;
constexpr int kRuns = 3;

using bench_session::signIn;
using bench_session::spinUntil;
using bench_session::statusKb;

std::string chatId(qint64 n) {
  return QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0')).toStdString();
}

QString nameOf(int i) {
  static const QString syllables = QStringLiteral("하늘구름바람별달해숲강산들꽃비눈");
  QString name;
  for (int k = 0; k < 3; ++k)
    name += syllables.at((i * 7 + k * 5) % syllables.size());
  return name + QString::number(i);
}

QString textOf(int i) {
  return QStringLiteral("처음 인사드려요, 저는 %1이에요. 같이 이야기해요!").arg(nameOf(i));
}

// Figures in microseconds, ours and the peer's, one per run.
struct Figures {
  std::vector<qint64> ours, plain;
  static qint64 median(std::vector<qint64> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  static qint64 worst(const std::vector<qint64>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  }
  void print(const char* what) const {
    const qint64 o = median(ours), p = median(plain);
    std::printf(
        "%s: ours median %.1f ms, worst %.1f ms (goal 100 ms: %s); plain median %.1f ms, worst %.1f ms; "
        "ratio %.2fx\n",
        what, o / 1000.0, worst(ours) / 1000.0, worst(ours) <= 100'000 ? "met" : "missed", p / 1000.0,
        worst(plain) / 1000.0, double(o) / double(std::max<qint64>(p, 1)));
  }
};

struct PlainList {
  QWidget window;
  QListView* view;
  QStringListModel model;
  explicit PlainList(const QStringList& titles) : model(titles) {
    view = new QListView(&window);
    view->setGeometry(0, 0, kWidth, kHeight);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setUniformItemSizes(true);
    view->setModel(&model);
    window.resize(kWidth, kHeight);
    window.show();
    QCoreApplication::processEvents();
  }
};

struct OurList {
  QWidget window;
  ChatListScreen* page;
  explicit OurList(Session& s) {
    page = new ChatListScreen(ScreenContext{s, Runtime::system()}, &window);
    page->setGeometry(0, 0, kWidth, kHeight);
    window.resize(kWidth, kHeight);
    window.show();
    QCoreApplication::processEvents();
  }
};

// The UI thread's longest stall while a step runs the event loop until it is done, in microseconds (the
// probe counts whole milliseconds).
qint64 stallOf(const std::function<void()>& step) {
  StallProbe probe;
  step();
  return probe.longest() * 1000;
}

// A step that holds the UI thread throughout, in microseconds.
qint64 timed(const std::function<void()>& step) {
  QElapsedTimer t;
  t.start();
  step();
  return t.nsecsElapsed() / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  bench_session::homeIn(home);
  QApplication app(argc, argv);
  fonts::registerRound();

  ServerThread server;
  const Json me{{"id", kMe}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}};
  Json chats = Json::array();
  QStringList titles;
  for (int i = 0; i < kConvs; ++i) {
    const qint64 uid = kFirstStranger + i;
    chats.push_back({{"id", chatId(i + 1)},
                     {"conv", QStringLiteral("d%1").arg(uid).toStdString()},
                     {"from", uid},
                     {"text", textOf(i).toStdString()},
                     {"ts", kFirstTs + i * 1000},
                     {"mine", false},
                     {"read", i % 3 == 0}});
    titles << nameOf(i);
  }
  const FakeResponse page = FakeResponse::json({{"chats", chats}, {"now", 1}, {"more", false}});
  chats = Json();
  server.with([&](FakeServer& f) {
    f.on("POST", "/api/auth/login", FakeResponse::json({{"token", "tok"}, {"user", me}}));
    f.on("GET", "/api/friends", FakeResponse::json({{"friends", Json::array()}}));
    f.on("GET", "/api/rooms", FakeResponse::json(Json::array()));
    // The page once; later runs of the sync find nothing new.
    f.on("GET", "/api/sync", [page](const FakeRequest& r) {
      return r.query.queryItemValue(QStringLiteral("since")).toLongLong() == 0
                 ? page
                 : FakeResponse::json({{"now", 1}, {"more", false}});
    });
  });
  std::printf("a sync page of %.1f MB holding %d conversations from %d strangers\n",
              page.body.size() / 1'048'576.0, kConvs, kConvs);

  const qint64 plain = bench_session::plainFetchStall(server.baseUrl() + QStringLiteral("/api/sync?since=0"));

  std::unique_ptr<Session> s;
  StallProbe arriving;
  QElapsedTimer took;
  took.start();
  QCoro::waitFor(signIn(std::make_shared<FakeCredentialStore>(), home.path() + QStringLiteral("/Documents"),
                        server.baseUrl(), s));
  spinUntil("the store's index of every conversation", [&] {
    const ChatStore* store = s->chat().store.get();
    return store && store->index.size() == kConvs && !store->indexWaiting();
  });
  const qint64 arrival = arriving.longest();
  const qint64 arrivedMs = took.elapsed();
  const QString folder = home.path() + QStringLiteral("/Documents/Pondlark/chats/1");
  std::printf(
      "arrival: stored with its index written after %lld ms, longest UI stall %lld ms (goal 100 ms: %s); "
      "plain fetch and parse on the UI thread %lld ms; ratio %.2fx\n",
      static_cast<long long>(arrivedMs), static_cast<long long>(arrival), arrival <= 100 ? "met" : "missed",
      static_cast<long long>(plain), plain > 0 ? double(arrival) / double(plain) : 0.0);
  std::printf("the chats' folder: %lld files; index.json %.2f MB\n",
              static_cast<long long>(QDir(folder).entryList(QDir::Files).size()),
              QFileInfo(folder + QStringLiteral("/index.json")).size() / 1'048'576.0);

  // What the first list adds to the process, the caches it warms (fonts, the doll's picture) included.
  {
    const qint64 before = statusKb("VmRSS:");
    OurList first(*s);
    (void)first.page->list()->viewport()->grab();
    std::printf("resident memory the first list adds: %.1f MB\n", (statusKb("VmRSS:") - before) / 1024.0);
  }

  // The list opened to its first frame, against the plain list over the same titles.
  Figures open;
  for (int run = 0; run < kRuns; ++run) {
    open.plain.push_back(timed([&] {
      PlainList plainList(titles);
      (void)plainList.view->viewport()->grab();
    }));
    open.ours.push_back(timed([&] {
      OurList ours(*s);
      (void)ours.page->list()->viewport()->grab();
    }));
  }
  open.print("the chat list of 20,000 opened to its first frame");

  // One conversation from the bottom of the list gets a message while the list is open: it goes to the
  // top. The plain peer moves one row of its list to the top and paints.
  OurList ours(*s);
  (void)ours.page->list()->viewport()->grab();
  PlainList plainList(titles);
  Figures one;
  for (int run = 0; run < kRuns; ++run) {
    const qint64 uid = kFirstStranger + run;
    const QString key = QStringLiteral("d%1").arg(uid);
    one.ours.push_back(stallOf([&] {
      server.with([&](FakeServer& f) {
        f.push({{"t", "chat"},
                {"id", chatId(kConvs + 1 + run)},
                {"conv", {{"dm", kMe}}},
                {"text", "다시 안녕!"},
                {"ts", kFirstTs + qint64(kConvs + run) * 1000},
                {"from", uid}});
      });
      spinUntil("the pushed chat at the top of the list", [&] {
        const ChatListModel* m = ours.page->list()->chats();
        return m->rowCount() > 0 && m->at(0).key == key;
      });
      (void)ours.page->list()->viewport()->grab();
    }));
    one.plain.push_back(timed([&] {
      const int last = plainList.model.rowCount() - 1;
      const QString title = plainList.model.index(last).data().toString();
      plainList.model.removeRows(last, 1);
      plainList.model.insertRows(0, 1);
      plainList.model.setData(plainList.model.index(0), title);
      (void)plainList.view->viewport()->grab();
    }));
  }
  one.print("one conversation of 20,000 changed while the list is open");

  // Someone's status changes: every row may show it.
  Figures status;
  for (int run = 0; run < kRuns; ++run) {
    const int refreshes = ours.page->refreshes();
    status.ours.push_back(stallOf([&] {
      server.with([&](FakeServer& f) {
        f.push({{"t", "status"}, {"uid", kFirstStranger + 10 + run}, {"v", "busy"}});
      });
      spinUntil("the list's refresh", [&] { return ours.page->refreshes() > refreshes; });
      (void)ours.page->list()->viewport()->grab();
    }));
    status.plain.push_back(timed([&] {
      plainList.model.setData(plainList.model.index(5), plainList.model.index(5).data().toString() + u'.');
      (void)plainList.view->viewport()->grab();
    }));
  }
  status.print("a status change with the list of 20,000 open");

  // The rooms reloaded: every conversation's entry anew. The plain peer sorts its 20,000 titles again.
  Figures rooms;
  for (int run = 0; run < kRuns; ++run) {
    const int refreshes = ours.page->refreshes();
    rooms.ours.push_back(stallOf([&] {
      launch(s->refreshRooms(true), QStringLiteral("[bench] rooms"));
      spinUntil("the list's refresh", [&] { return ours.page->refreshes() > refreshes; });
      (void)ours.page->list()->viewport()->grab();
    }));
    rooms.plain.push_back(timed([&] {
      QStringList sorted = plainList.model.stringList();
      std::sort(sorted.begin(), sorted.end());
      plainList.model.setStringList(sorted);
      (void)plainList.view->viewport()->grab();
    }));
  }
  rooms.print("the rooms reloaded with the list of 20,000 open");

  // The next sign-in over the 20,000 stored conversations, in a new session with the chat list on screen:
  // the UI thread's longest stall from the sign-in until the list shows them all, end to end (the store
  // opened, what the relay holds meanwhile, the list filled). The peer is the same sign-in over a store
  // of 20 conversations.
  {
    // The first session goes quiet and lets go of its store: the sessions below open it anew.
    s->chat().store->flush();
    s->dispose();
    s->chat().store.reset();
    const QString few = home.path() + QStringLiteral("/Few");
    {
      auto store = ChatStore::open(std::make_shared<IoVault>(few + QStringLiteral("/Pondlark")), kMe);
      QList<std::pair<Conv, ChatMsg>> msgs;
      for (int i = 0; i < 20; ++i)
        msgs.append({Conv{0, kFirstStranger + i}, ChatMsg{QString::fromStdString(chatId(i + 1)),
                                                          kFirstStranger + i,
                                                          textOf(i),
                                                          kFirstTs + i * 1000,
                                                          kFirstTs + i * 1000,
                                                          {}}});
      store->addAll(msgs);
    }
    // One sign-in: a session with the list on screen, signed in, until the list shows `rows` rows; its
    // longest stall, and how long the list took to show them (both in microseconds).
    const auto signInOver = [&](const QString& documents, int rows) {
      std::unique_ptr<Session> fresh;
      auto creds = std::make_shared<FakeCredentialStore>();
      QCoro::waitFor([](std::shared_ptr<CredentialStore> c, QString d, QString url,
                        std::unique_ptr<Session>& out) -> QCoro::Task<> {
        co_await Prefs::init(c, Runtime::system().secure);
        SessionSetup setup{Runtime::system(), c};
        setup.documents = d;
        setup.defaultServer = url;
        setup.followAppState = false;
        out = co_await Session::create(std::move(setup));
      }(creds, documents, server.baseUrl(), fresh));
      qint64 stall = 0, shown = 0;
      {
        OurList list(*fresh);
        QElapsedTimer took;
        took.start();
        StallProbe probe;
        launch(fresh->login(QStringLiteral("mina"), QStringLiteral("pw"), false),
               QStringLiteral("[bench] login"));
        spinUntil("the list showing every stored conversation",
                  [&] { return list.page->list()->chats()->rowCount() == rows; });
        (void)list.page->list()->viewport()->grab();
        stall = probe.longest() * 1000;
        shown = took.nsecsElapsed() / 1000;
      }
      fresh->chat().store->flush();
      fresh->dispose();
      fresh.reset();
      QCoreApplication::processEvents();
      return std::pair(stall, shown);
    };
    Figures reopen, shown;
    for (int run = 0; run < kRuns; ++run) {
      const auto [fewStall, fewShown] = signInOver(few, 20);
      const auto [allStall, allShown] = signInOver(home.path() + QStringLiteral("/Documents"), kConvs);
      reopen.plain.push_back(fewStall);
      reopen.ours.push_back(allStall);
      shown.plain.push_back(fewShown);
      shown.ours.push_back(allShown);
    }
    reopen.print("the next sign-in over 20,000 stored conversations, to the list showing them (peer: 20)");
    std::printf(
        "  the list showed them %.0f ms after the sign-in began, median (peer %.0f ms): %.2fx\n",
        Figures::median(shown.ours) / 1000.0, Figures::median(shown.plain) / 1000.0,
        double(Figures::median(shown.ours)) / double(std::max<qint64>(Figures::median(shown.plain), 1)));
  }
  s->dispose();
  return 0;
}
