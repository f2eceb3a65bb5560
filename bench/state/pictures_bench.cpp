// Pictures from outside arriving through the socket of a signed-in session on a floor: a member's
// character of 5,792 x 5,792 (stand and walk), six thrown photos of 5,792 x 5,792, and ten region-share
// pictures of 4,096 x 3,072 followed by a chat, each against its ordinary peer in the same run (a
// 240 x 320 character, a photo as the app sends it, ten 640-wide pictures and the chat): the UI thread's
// longest stall (goal 100 ms) and the resident memory the picture leaves behind.
#include <QApplication>
#include <QBuffer>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/core/applog.h"
#include "app/core/chat_relay.h"
#include "app/core/chat_store.h"
#include "app/core/runtime.h"
#include "app/scene/floor.h"
#include "app/state/session.h"
#include "bench/support/server_thread.h"
#include "bench/support/signed_in.h"
#include "bench/support/stall_probe.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/pictures.h"

namespace {

// Drives one signed-in session against a fake server on its own thread, sending each large payload
// and its ordinary peer through the same path. The lambdas character, photos and frames each pair
// a feed, which pushes messages from the server, with a condition read from the session's state,
// and measure runs the two under a stall probe. Rounds alternate peer and large, worst reduces
// each series to its maxima and row prints the pair. All rounds share the session, so counters
// keep rising and the floor carries over what earlier rounds left.
constexpr qint64 kMe = 1, kPal = 8, kRoom = 3;
constexpr int kRounds = 3;
constexpr int kThrows = 6;

using bench_session::spinUntil;
using bench_session::statusKb;

// keptMb is a difference between two resident memory readings, so it goes negative when a run ends
// with less than it began with.
struct Cost {
  qint64 stallMs = 0;
  double keptMb = 0;
  qint64 tookMs = 0;
};

// The longest stall while `feed` runs and `done` comes to hold, and what the process keeps after.
Cost measure(const std::function<void()>& feed, const std::function<bool()>& done) {
  // Events left over from the run before are handled here, ahead of the first memory reading and
  // the probe, so that they are not charged to this run.
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  const qint64 before = statusKb("VmRSS:");
  Cost c;
  QElapsedTimer took;
  took.start();
  {
    // The probe lives across both the feed and the wait, so time the UI thread spends inside feed
    // counts as a stall too.
    StallProbe probe;
    feed();
    spinUntil("what was fed to be taken", done);
    c.stallMs = probe.longest();
  }
  c.tookMs = took.elapsed();
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  c.keptMb = (statusKb("VmRSS:") - before) / 1024.0;
  return c;
}

bool logSays(const QString& text, qsizetype seenBefore) {
  const QStringList lines = AppLog::recent();
  for (qsizetype i = lines.size() - 1; i >= 0 && i >= seenBefore; --i)
    if (lines[i].contains(text)) return true;
  return false;
}

QByteArray progressiveJpeg(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_RGB32);
  // A gradient, not one colour: the decoder has real work in every block.
  for (int y = 0; y < h; ++y) {
    // RGB32 holds one 32-bit QRgb per pixel, which is what makes this cast valid.
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Red climbs by one every 16 columns and the mask wraps it: starting from 200 it falls back to
    // 0 at x = 896, since 200 + 56 is 256.
    for (int x = 0; x < w; ++x)
      row[x] = qRgb((qRed(colour) + x / 16) & 0xFF, (qGreen(colour) + y / 16) & 0xFF, qBlue(colour));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  // A progressive JPEG spreads the whole picture over several scans, so decoding it takes more
  // work and memory than a baseline file of the same size.
  writer.setProgressiveScanWrite(true);
  writer.setQuality(60);
  writer.write(image);
  return bytes;
}

void row(const char* what, const Cost& big, const Cost& peer) {
  std::printf(
      "%-44s stall %5lld ms (goal 100 ms: %s), peer %4lld ms, ratio %.2fx; kept %6.1f MB, peer %5.1f MB\n",
      what, static_cast<long long>(big.stallMs), big.stallMs <= 100 ? "met" : "missed",
      static_cast<long long>(peer.stallMs), peer.stallMs > 0 ? double(big.stallMs) / peer.stallMs : 0.0,
      big.keptMb, peer.keptMb);
}

// Each field is maximised by itself, so the result may mix runs: 40 ms with 10 MB and 25 ms with
// 18 MB give 40 ms and 18 MB. The start is zero, so a series whose kept memory is all negative
// reports 0.
Cost worst(const std::vector<Cost>& runs) {
  Cost w;
  for (const Cost& c : runs) {
    w.stallMs = std::max(w.stallMs, c.stallMs);
    w.keptMb = std::max(w.keptMb, c.keptMb);
    w.tookMs = std::max(w.tookMs, c.tookMs);
  }
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  bench_session::homeIn(home);
  QApplication app(argc, argv);
  const QFuture<void> assets = SceneAssets::load();
  const auto doll = DefaultSprite::load();
  // Waiting for both loads here keeps their time and memory out of the first round.
  spinUntil("the floor's art and the doll", [&] { return assets.isFinished() && doll.isFinished(); });

  const QByteArray hugeSprite = pictures::hugePng();
  const QByteArray ordinarySprite = pictures::png(240, 320, qRgba(60, 120, 200, 255));
  const QByteArray hugePhoto = pictures::bigPng(5792, 5792, qRgba(90, 160, 40, 255));
  const QByteArray ordinaryPhoto = progressiveJpeg(1600, 1200, qRgb(200, 90, 40));
  const QByteArray bigFrame = progressiveJpeg(4096, 3072, qRgb(30, 60, 90));
  const QByteArray smallFrame = progressiveJpeg(640, 480, qRgb(30, 60, 90));
  std::printf("a character of %.0f KB a frame, a photo of %.0f KB, pictures of %.0f KB (640-wide: %.0f KB)\n",
              hugeSprite.size() / 1024.0, hugePhoto.size() / 1024.0, bigFrame.size() / 1024.0,
              smallFrame.size() / 1024.0);

  ServerThread server;
  const Json me{{"id", kMe}, {"username", "mina"}, {"nickname", "미나"}, {"charVersion", 0}};
  const Json pal{{"id", kPal}, {"username", "jun"}, {"nickname", "준"}, {"charVersion", 1}};
  const Json room{{"id", kRoom},
                  {"name", "연못"},
                  {"ownerId", kMe},
                  {"kind", "character"},
                  {"members", Json::array({me, pal})}};
  // The paths carry no version, so a fetch gets whatever was set last: call this before pushing
  // the message that makes the session fetch.
  auto setSprite = [&](const QByteArray& png) {
    server.with([&](FakeServer& f) {
      f.on("GET", QStringLiteral("/api/users/%1/character/stand.png").arg(kPal),
           FakeResponse::bytes(png, "image/png"));
      f.on("GET", QStringLiteral("/api/users/%1/character/walk.png").arg(kPal),
           FakeResponse::bytes(png, "image/png"));
    });
  };
  server.with([&](FakeServer& f) {
    f.on("POST", "/api/auth/login", FakeResponse::json({{"token", "tok"}, {"user", me}}));
    f.on("GET", "/api/friends", FakeResponse::json({{"friends", Json::array({pal})}}));
    f.on("GET", "/api/rooms", FakeResponse::json(Json::array({room})));
    f.on("GET", "/api/sync", FakeResponse::json({{"now", 1}, {"more", false}}));
  });
  setSprite(ordinarySprite);

  std::unique_ptr<Session> s;
  QCoro::waitFor(bench_session::signIn(std::make_shared<FakeCredentialStore>(),
                                       home.path() + QStringLiteral("/Documents"), server.baseUrl(), s));
  spinUntil("the socket and the rooms", [&] { return s->connected() && !s->rooms().isEmpty(); });
  // Joins only if signing in has not already put the session in this room.
  if (s->roomId() != kRoom) QCoro::waitFor(s->joinRoom(kRoom));
  auto push = [&](const Json& msg) { server.with([&](FakeServer& f) { f.push(msg); }); };
  // Puts both members on the floor; standKey needs the other one's character to be there.
  push({{"t", "presence"},
        {"room", kRoom},
        {"kind", "character"},
        {"members", Json::array({{{"id", kMe}, {"online", true}, {"here", true}},
                                 {{"id", kPal}, {"online", true}, {"here", true}}})}});
  spinUntil("the character on the floor", [&] { return s->scene().charHead(int(kPal)).has_value(); });
  push({{"t", "share"}, {"uid", kPal}, {"state", "on"}, {"room", kRoom}});

  // version starts at the charVersion in pal, so the first `char` message says 2 and each later
  // one is newer still. item and chat keep ids from repeating across rounds.
  qint64 version = 1, item = 0, chat = 0;
  // A member's character: a new version named by a `char` message, both frames fetched and read.
  auto standKey = [&]() -> qint64 {
    const floor_scene::Char* c = s->scene().inspect().cast.find(int(kPal));
    // The cache key changes when another picture takes the place of this one; 0 stands for no
    // character or no look yet.
    return c && c->look ? c->look->stand.cacheKey() : 0;
  };
  auto character = [&](const QByteArray& png) {
    setSprite(png);
    // The log position and the old key are both taken before the push. The refusal text is the
    // same in every round, so without the position an earlier refusal would end this wait at once.
    const qsizetype seen = AppLog::recent().size();
    const qint64 was = standKey();
    const qint64 ver = ++version;
    // Read when the floor shows a new picture, or refused when the log says so.
    return measure(
        [&] {
          push({{"t", "char"}, {"uid", kPal}, {"ver", ver}});
        },
        [&] { return standKey() != was || logSays(QStringLiteral("캐릭터 %1 받기 실패").arg(kPal), seen); });
  };
  // Six photos thrown at me in a row, until all six are on the floor: what they keep while they lie there.
  auto photos = [&](const QByteArray& bytes) {
    QStringList captions;
    return measure(
        [&] {
          server.with([&](FakeServer& f) {
            for (int i = 0; i < kThrows; ++i) {
              // The number is padded to 32 hex digits: item 10 becomes "i-", 31 zeros and "a".
              const QString id = QStringLiteral("i-%1").arg(++item, 32, 16, QLatin1Char('0'));
              captions << QStringLiteral("사진 %1").arg(item);
              f.push({{"t", "item"},
                      {"item",
                       {{"id", id.toStdString()},
                        {"room", kRoom},
                        {"kind", "photo"},
                        {"from", kPal},
                        {"to", kMe},
                        {"text", captions.back().toStdString()},
                        {"image", bytes.toBase64().toStdString()},
                        {"createdAt", 100}}}});
            }
          });
        },
        [&] {
          // Captions are matched whole and are new in each run, so photos still lying there from
          // earlier rounds are not counted.
          qsizetype found = 0;
          for (const auto& it : s->scene().inspect().items.all())
            if (captions.contains(it->src.text)) ++found;
          return found == captions.size();
        });
  };
  // Ten region pictures in a row, then a chat: until the chat is stored.
  auto frames = [&](const QByteArray& jpeg, int w, int h) {
    // Encoded once, before measuring starts, and shared by all ten messages.
    const std::string b64 = jpeg.toBase64().toStdString();
    const std::string id = "c-" + QStringLiteral("%1").arg(++chat, 32, 10, QLatin1Char('0')).toStdString();
    return measure(
        [&] {
          server.with([&](FakeServer& f) {
            for (int i = 0; i < 10; ++i)
              f.push({{"t", "frame"},
                      {"uid", kPal},
                      {"jpeg", b64},
                      {"seq", i + 1},
                      {"w", w},
                      {"h", h},
                      {"room", kRoom}});
            // The socket keeps order, so the chat arrives behind the ten pictures and the time
            // until it is stored includes any delay they cause. It does not show that the pictures
            // themselves have been decoded.
            f.push({{"t", "chat"},
                    {"id", id},
                    {"conv", {{"room", kRoom}}},
                    {"text", "지금 화면 보여?"},
                    {"ts", 1'700'000'000'000 + chat},
                    {"from", kPal}});
          });
        },
        [&] {
          // A missing store, conversation or last message just means not yet, and the wait goes
          // on. The key for this room is "r3".
          const ConvMeta* m =
              s->chat().store ? s->chat().store->index.find(QStringLiteral("r%1").arg(kRoom)) : nullptr;
          return m && m->last && m->last->id == QString::fromStdString(id);
        });
  };

  std::vector<Cost> charBig, charPeer, photoBig, photoPeer, framesBig, framesPeer;
  // Peer and large run back to back in each round, so both meet much the same machine load. From
  // the second round on, the ordinary character replaces whatever the large one left on the floor.
  for (int round = 0; round < kRounds; ++round) {
    charPeer.push_back(character(ordinarySprite));
    charBig.push_back(character(hugeSprite));
    photoPeer.push_back(photos(ordinaryPhoto));
    photoBig.push_back(photos(hugePhoto));
    framesPeer.push_back(frames(smallFrame, 640, 480));
    framesBig.push_back(frames(bigFrame, 4096, 3072));
  }
  std::printf("the worst of %d rounds each:\n", kRounds);
  row("character 5,792 x 5,792 (against 240 x 320)", worst(charBig), worst(charPeer));
  row("6 thrown photos 5,792 x 5,792 (against 1,600 x 1,200)", worst(photoBig), worst(photoPeer));
  row("10 pictures 4,096 x 3,072, then a chat (against 640 x 480)", worst(framesBig), worst(framesPeer));
  std::printf("the chat after the pictures was stored after %lld ms (after 640-wide ones: %lld ms)\n",
              static_cast<long long>(worst(framesBig).tookMs),
              static_cast<long long>(worst(framesPeer).tookMs));
  // This peak covers the whole process, including building the test pictures above, so it belongs
  // to no single case.
  std::printf("peak resident memory %.0f MB\n", statusKb("VmHWM:") / 1024.0);
  // The session is closed while the server thread, the temporary home and the application still
  // exist.
  s->dispose();
  s.reset();
  return 0;
}
