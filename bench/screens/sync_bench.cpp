// A chat of 50 MB that arrives through the history sync (the way around the socket's cap on a frame),
// and its conversation opened: the longest the UI thread went without running a 1 ms timer on arrival and
// on opening, against a plain peer that fetches and parses the same page on the UI thread; the peak
// resident memory and the size the conversation index then has on the disk.
#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/config/fonts.h"
#include "app/core/chat_relay.h"
#include "app/core/chat_store.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/screens/chat_screen.h"
#include "app/screens/screen_context.h"
#include "app/state/session.h"
#include "app/ui/message_list.h"
#include "bench/support/server_thread.h"
#include "bench/support/signed_in.h"
#include "bench/support/stall_probe.h"
#include "tests/support/fake_credential_store.h"

namespace {

constexpr qint64 kMe = 1, kFriend = 8;
constexpr qsizetype kChatBytes = 50 * 1'048'576;

using bench_session::signIn;
using bench_session::spinUntil;
using bench_session::statusKb;

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  bench_session::homeIn(home);
  QApplication app(argc, argv);
  fonts::registerRound();

  ServerThread server;
  const Json me{{"id", kMe}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}};
  const Json pal{{"id", kFriend}, {"username", "jun"}, {"nickname", "준"}, {"charVersion", 0}};
  // Lines of a text that no conforming client sends, in one message.
  std::string text;
  text.reserve(size_t(kChatBytes));
  while (text.size() < size_t(kChatBytes))
    text += "긴 글 한 줄 ABC 123\n";
  const Json chat{{"id", "c-" + std::string(32, 'a')}, {"conv", "d8"}, {"from", kFriend}, {"text", text},
                  {"ts", 1'700'000'000'000},           {"mine", false}};
  const FakeResponse page = FakeResponse::json({{"chats", Json::array({chat})}, {"now", 1}, {"more", false}});
  text.clear();
  text.shrink_to_fit();
  server.with([&](FakeServer& f) {
    f.on("POST", "/api/auth/login", FakeResponse::json({{"token", "tok"}, {"user", me}}));
    f.on("GET", "/api/friends", FakeResponse::json({{"friends", Json::array({pal})}}));
    f.on("GET", "/api/rooms", FakeResponse::json(Json::array()));
    f.on("GET", "/api/sync", page);
  });
  std::printf("a sync page of %.1f MB holding one chat\n", page.body.size() / 1'048'576.0);

  const qint64 plain = bench_session::plainFetchStall(server.baseUrl() + QStringLiteral("/api/sync"));
  const qint64 before = statusKb("VmRSS:");

  std::unique_ptr<Session> s;
  StallProbe arriving;
  QElapsedTimer took;
  took.start();
  QCoro::waitFor(signIn(std::make_shared<FakeCredentialStore>(), home.path() + QStringLiteral("/Documents"),
                        server.baseUrl(), s));
  const QString key = QStringLiteral("d%1").arg(kFriend);
  spinUntil("the conversation's last message in the store", [&] {
    const ConvMeta* m = s->chat().store ? s->chat().store->index.find(key) : nullptr;
    return m && m->last;
  });
  const qint64 arrival = arriving.longest();
  const qint64 arrivedMs = took.elapsed();

  StallProbe opening;
  took.restart();
  QWidget window;
  auto* screen = new ChatScreen(ScreenContext{*s, Runtime::system()}, key, &window);
  screen->setGeometry(0, 0, 420, 800);
  window.resize(420, 800);
  window.show();
  spinUntil("the conversation's first rows", [&] { return screen->messages()->model()->rowCount() > 0; });
  (void)window.grab();
  const qint64 open = opening.longest();
  const qint64 openedMs = took.elapsed();

  s->chat().store->flush();
  const QString index = home.path() + QStringLiteral("/Documents/Pondlark/chats/1/index.json");
  std::printf(
      "arrival: stored after %lld ms, longest UI stall %lld ms (goal 100 ms: %s); plain fetch and "
      "parse on the UI thread %lld ms\n",
      static_cast<long long>(arrivedMs), static_cast<long long>(arrival), arrival <= 100 ? "met" : "missed",
      static_cast<long long>(plain));
  std::printf("opening the conversation: shown after %lld ms, longest UI stall %lld ms (goal 100 ms: %s)\n",
              static_cast<long long>(openedMs), static_cast<long long>(open), open <= 100 ? "met" : "missed");
  std::printf("peak resident memory %.0f MB (%.0f MB before signing in); index.json %.1f KB\n",
              statusKb("VmHWM:") / 1024.0, before / 1024.0, QFileInfo(index).size() / 1024.0);
  s->dispose();
  return 0;
}
