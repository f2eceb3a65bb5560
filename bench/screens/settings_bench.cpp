// What a long list of blocked people costs the UI thread: the settings page opened over 1,000 of them, each
// named by 64 letters without a blank (cut with "…" on one line), until the list is painted; against a peer
// that shows the same names in plain Qt rows (two labels and a button each) in a scroll area. Prints the
// longest the UI thread went without running a 1 ms timer (goal 100 ms for the answer), medians and worst
// cases of a few runs, and the ratio to the peer.
#include <QApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/config/fonts.h"
#include "app/core/runtime.h"
#include "app/screens/screen_context.h"
#include "app/screens/settings_screen.h"
#include "app/state/session.h"
#include "app/ui/anim.h"
#include "app/ui/overlay_host.h"
#include "app/ui/painted_rows.h"
#include "bench/support/server_thread.h"
#include "bench/support/signed_in.h"
#include "bench/support/stall_probe.h"
#include "tests/support/fake_credential_store.h"

namespace {

constexpr int kBlocked = 1'000;
constexpr int kRuns = 5;

using bench_session::signIn;
using bench_session::spinUntil;

QString nameOf(int i) {
  return QString(60, u'W') + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
}

// The settings page made, its list loaded and painted.
qint64 pageStall(Session& session, OverlayHost& host, QWidget& window) {
  StallProbe probe;
  auto* page = new SettingsScreen(ScreenContext{session, Runtime::system()});
  host.setBase(page);
  spinUntil("the blocked list",
            [&] { return !page->blocksLoading() && page->blockedList()->count() == kBlocked; });
  QCoreApplication::processEvents();
  (void)window.grab();
  const qint64 stall = probe.longest();
  host.setBase(new QWidget);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return stall;
}

// The same names in plain rows, painted.
qint64 peerStall(QWidget& window) {
  StallProbe probe;
  auto* area = new QScrollArea(&window);
  area->setWidgetResizable(true);
  auto* list = new QWidget;
  auto* col = new QVBoxLayout(list);
  for (int i = 0; i < kBlocked; ++i) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    auto* names = new QVBoxLayout;
    names->addWidget(new QLabel(nameOf(i)));
    names->addWidget(new QLabel(QStringLiteral("@u%1").arg(i)));
    h->addLayout(names, 1);
    h->addWidget(new QPushButton(QStringLiteral("차단 풀기")));
    col->addWidget(row);
  }
  area->setWidget(list);
  area->setGeometry(window.rect());
  area->show();
  QCoreApplication::processEvents();
  (void)window.grab();
  const qint64 stall = probe.longest();
  delete area;
  return stall;
}

qint64 median(std::vector<qint64> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  bench_session::homeIn(home);
  QApplication app(argc, argv);
  fonts::registerRound();

  ServerThread server;
  const Json me{{"id", 1}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}};
  Json blocks = Json::array();
  for (int i = 0; i < kBlocked; ++i)
    blocks.push_back({{"id", 100 + i},
                      {"username", QStringLiteral("u%1").arg(i).toStdString()},
                      {"nickname", nameOf(i).toStdString()},
                      {"charVersion", 0}});
  server.with([&](FakeServer& f) {
    f.on("POST", "/api/auth/login", FakeResponse::json({{"token", "tok"}, {"user", me}}));
    f.on("GET", "/api/friends", FakeResponse::json({{"friends", Json::array()}}));
    f.on("GET", "/api/rooms", FakeResponse::json(Json::array()));
    f.on("GET", "/api/sync", FakeResponse::json({{"now", 1}, {"more", false}}));
    f.on("GET", "/api/blocks", FakeResponse::json({{"blocks", blocks}}));
  });

  std::unique_ptr<Session> s;
  QCoro::waitFor(signIn(std::make_shared<FakeCredentialStore>(), home.path() + QStringLiteral("/Documents"),
                        server.baseUrl(), s));
  spinUntil("the signed-in session's friends", [&] { return s->connected() && s->friendsLoaded(); });

  QWidget window;
  new Ticker(Runtime::system(), &window);
  auto* box = new QVBoxLayout(&window);
  box->setContentsMargins(0, 0, 0, 0);
  auto* host = new OverlayHost(&window);
  box->addWidget(host);
  host->setBase(new QWidget);
  window.resize(480, 640);
  window.show();
  QCoreApplication::processEvents();

  std::vector<qint64> ours, peer;
  for (int run = 0; run < kRuns; ++run) {
    peer.push_back(peerStall(window));
    ours.push_back(pageStall(*s, *host, window));
  }
  const qint64 worst = *std::max_element(ours.begin(), ours.end());
  const qint64 a = median(ours), b = median(peer);
  std::printf(
      "settings over %d blocked people named by 64 letters without a blank, until painted: longest UI stall "
      "%lld ms median, %lld ms worst of %d (goal 100 ms: %s); peer (plain rows) %lld ms median, %lld ms "
      "worst; ratio %.2fx\n",
      kBlocked, static_cast<long long>(a), static_cast<long long>(worst), kRuns,
      worst <= 100 ? "met" : "missed", static_cast<long long>(b),
      static_cast<long long>(*std::max_element(peer.begin(), peer.end())),
      double(a) / double(std::max<qint64>(b, 1)));
  s->dispose();
  return 0;
}
