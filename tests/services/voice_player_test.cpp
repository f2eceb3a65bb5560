/*
 * Plays generated audio clips through VoicePlayer and checks what a listener sees: the id,
 * position and duration at each change signal, the log lines and the return to idle. Clips are
 * encoded on the spot, handed to playBytes and sent to a fake sink, so no sound device is needed.
 * The fixture shares one list of snapshots, filled once a test calls follow before playing. Tests
 * first settle the playBytes call, which finishes while the clip may still be playing, then spin
 * until the id is empty. A vault with a gate on one file name makes the overlap of two clips
 * repeatable.
 */
#include "app/services/voice_io.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/core/latch.h"
#include "app/core/vault_io.h"
#include "tests/services/log_tail.h"
#include "tests/services/media_testing.h"
#include "tests/support/capture.h"
#include "tests/support/spin.h"

namespace {

// A vault on a real folder whose writes of one name wait until the test lets them through.
class HeldVault final : public Vault {
 public:
  HeldVault(const QString& folder, QString held)
      : _disk(std::make_shared<IoVault>(folder)), _held(std::move(held)) {}

  void release() { _gate.set(true); }

  VaultPtr sub(const QString& name) override { return _disk->sub(name); }
  QCoro::Task<QStringList> names() override { return _disk->names(); }
  QCoro::Task<std::optional<QByteArray>> read(QString name) override { return _disk->read(name); }
  QCoro::Task<std::optional<QByteArray>> readAtMost(QString name, qint64 max) override {
    return _disk->readAtMost(name, max);
  }
  std::optional<QString> readText(const QString& name) override { return _disk->readText(name); }
  // The parameters are taken by value because the coroutine can suspend at the gate: the name and
  // bytes then live in its frame until the write goes on. Names other than the held one go
  // straight to the disk, so a second clip can overtake the first.
  QCoro::Task<> write(QString name, QByteArray bytes) override {
    if (name == _held) co_await _gate;
    co_await _disk->write(name, bytes);
  }
  bool writeText(const QString& name, const QString& text) override { return _disk->writeText(name, text); }
  void appendText(const QString& name, const QString& text) override { _disk->appendText(name, text); }
  QCoro::Task<> remove(QString name) override { return _disk->remove(name); }

 private:
  std::shared_ptr<IoVault> _disk;
  QString _held;
  Latch<bool> _gate;
};

// What the player reported at one change signal, copied at once because its getters show only the
// present state.
struct Seen {
  QString id;
  qint64 positionMs;
  qint64 durationMs;
};

const QString kAac = QStringLiteral("voaacenc bitrate=48000 ! mp4mux");
// With sync=true the sink consumes sound at clock speed, so a 1000 ms clip takes about a second
// and its positions can be watched. With sync=false it runs as fast as it decodes, for tests that
// need only the outcome.
const QString kTimedSink = QStringLiteral("fakesink sync=true");
const QString kFastSink = QStringLiteral("fakesink sync=false");

class VoicePlayerTest : public testing::Test {
 protected:
  // The player is also the connection's context object, so the connection ends with it. Call this
  // before playBytes, or the first snapshot is missed.
  void follow(VoicePlayer& player) {
    QObject::connect(&player, &VoicePlayer::changed, &player, [this, &player] {
      seen.push_back({player.id(), player.positionMs(), player.durationMs()});
    });
  }
  // A failed ASSERT here leaves only this helper, not the test that called it.
  static void settle(Captured<void>& call) {
    ASSERT_TRUE(call.wait(5000));
    call.get();
  }

  QTemporaryDir folder;
  media_testing::RealTimeRuntime real;
  LogTail log;
  std::vector<Seen> seen;
};

TEST(VoicePlayerFiles, PlayFileNamesKeepOnlyLettersDigitsAndDashes) {
  EXPECT_EQ(VoicePlayer::playFileName(QStringLiteral("i-0a9F"), QStringLiteral(".m4a")),
            QStringLiteral("pondlark-play-i-0a9F.m4a"));
  // Slash, space, dot and é each turn into one underscore, and the underscore already there stays
  // one, hence the two at the end. The extension keeps its dot.
  EXPECT_EQ(VoicePlayer::playFileName(QStringLiteral("a/b c.d_é"), QStringLiteral(".ogg")),
            QStringLiteral("pondlark-play-a_b_c_d__.ogg"));
}

TEST_F(VoicePlayerTest, PlaysAClipTellingItsIdARisingPositionAndThenIdle) {
  const QByteArray clip = media_testing::encodeTone(kAac, 1000);
  ASSERT_FALSE(clip.isEmpty());
  VoicePlayer player(real.runtime, folder.path(), nullptr, kTimedSink);
  follow(player);
  const QString id = QStringLiteral("voice/one two");

  auto call = capture(player.playBytes(id, clip, QStringLiteral(".m4a"), QStringLiteral("audio/mp4")));
  settle(call);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().id, id);
  EXPECT_EQ(seen.front().positionMs, 0);
  EXPECT_EQ(player.id(), id);
  // Only the file name is cleaned: listeners and the log still get the id with its slash and
  // space.
  EXPECT_TRUE(QFile::exists(folder.path() + "/pondlark-play-voice_one_two.m4a"));
  EXPECT_EQ(QFile(folder.path() + "/pondlark-play-voice_one_two.m4a").size(), clip.size());

  double progress = 0;
  ASSERT_TRUE(spinUntil(
      [&] {
        // The highest value is kept because the position falls back to 0 once the player is idle.
        if (player.id() == id) progress = std::max(progress, player.progressOf(id, 0));
        return player.id().isEmpty();
      },
      5000));
  EXPECT_GT(progress, 0.3);
  EXPECT_LE(progress, 1.0);
  EXPECT_EQ(player.progressOf(QStringLiteral("other"), 1000), 0);

  // While it played: one id, a position that only rose, a duration of about a second. Then idle.
  QList<qint64> positions;
  // Stops one short of the end, since the last snapshot is the idle one with an empty id. Writing
  // i + 1 on the left avoids the unsigned wrap that size() - 1 would give on an empty list.
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i].id, id);
    // Change signals may repeat a position. With neighbouring repeats dropped, the sorted check
    // below means strictly rising, and the count is of distinct positions.
    if (positions.isEmpty() || seen[i].positionMs != positions.last()) positions << seen[i].positionMs;
  }
  EXPECT_GE(positions.size(), 4);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_NEAR(seen[seen.size() - 2].durationMs, 1000, 60);
  EXPECT_EQ(seen.back().id, "");
  EXPECT_EQ(seen.back().positionMs, 0);
  EXPECT_EQ(player.durationMs(), seen[seen.size() - 2].durationMs) << "the duration keeps its last value";
  EXPECT_EQ(log.starting("[voice]"),
            QStringList{QStringLiteral("I [voice] 재생 시작 voice/one two %1B audio/mp4").arg(clip.size())});
  EXPECT_EQ(real.timers.armed(), 0) << "no position timer after the end";
}

TEST_F(VoicePlayerTest, ALaterClipWinsOverOneStillBeingWritten) {
  const QByteArray clip = media_testing::encodeTone(kAac, 300);
  // The held name must be exactly the one the player builds for this id and extension, or the
  // first write would not wait.
  auto vault = std::make_shared<HeldVault>(folder.path(), VoicePlayer::playFileName("first", ".m4a"));
  VoicePlayer player(real.runtime, folder.path(), vault, kTimedSink);
  follow(player);

  auto first = capture(player.playBytes(QStringLiteral("first"), clip, ".m4a", "audio/mp4"));
  EXPECT_FALSE(first.done()) << "its file is still being written";
  auto second = capture(player.playBytes(QStringLiteral("second"), clip, ".m4a", "audio/mp4"));
  settle(second);
  // Released only once the second clip has taken over, so the first call resumes to find itself
  // replaced. It must finish without changing the id or logging a start.
  vault->release();
  settle(first);
  EXPECT_EQ(player.id(), "second");

  ASSERT_TRUE(spinUntil([&] { return player.id().isEmpty(); }, 5000));
  // Folds runs of the same id into one entry, so the many position updates of a clip leave just
  // the order of the ids.
  QStringList ids;
  for (const Seen& s : seen)
    if (ids.isEmpty() || ids.last() != s.id) ids << s.id;
  EXPECT_EQ(ids, (QStringList{"first", "second", ""}))
      << "the first ends quietly, without an idle of its own";
  EXPECT_EQ(log.starting("[voice]"),
            QStringList{QStringLiteral("I [voice] 재생 시작 second %1B audio/mp4").arg(clip.size())});
}

TEST_F(VoicePlayerTest, StopAndASecondClipEndTheFirst) {
  const QByteArray clip = media_testing::encodeTone(kAac, 1000);
  VoicePlayer player(real.runtime, folder.path(), nullptr, kTimedSink);
  follow(player);

  auto call = capture(player.playBytes("a", clip, ".m4a", "audio/mp4"));
  settle(call);
  // The first clip lasts a second on the timed sink, so it is still playing when this one replaces
  // it.
  auto other = capture(player.playBytes("b", clip, ".m4a", "audio/mp4"));
  settle(other);
  EXPECT_EQ(player.id(), "b");
  auto stopped = capture(player.stop());
  settle(stopped);
  EXPECT_EQ(player.id(), "");
  EXPECT_EQ(player.positionMs(), 0);
  EXPECT_EQ(seen.back().id, "");
  EXPECT_EQ(real.timers.armed(), 0);
  // Keeps events running for a while after the stop, so that a late update from either clip would
  // show up as the last snapshot.
  media_testing::runFor(150);
  EXPECT_EQ(seen.back().id, "") << "nothing of a stopped clip reaches the listeners";
}

TEST_F(VoicePlayerTest, PlaysEveryFormatTheItemStoreKeeps) {
  const struct {
    const char* ext;
    const char* mime;
    QString encode;
  } formats[] = {
      {".m4a", "audio/mp4", kAac},
      {".webm", "audio/webm", QStringLiteral("audioresample ! audio/x-raw,rate=48000 ! opusenc ! webmmux")},
      {".ogg", "audio/ogg", QStringLiteral("vorbisenc ! oggmux")},
      {".wav", "audio/wav", QStringLiteral("wavenc")},
      {".mp3", "audio/mpeg", QStringLiteral("lamemp3enc ! id3v2mux")},
  };
  VoicePlayer player(real.runtime, folder.path(), nullptr, kFastSink);
  for (const auto& f : formats) {
    const QByteArray clip = media_testing::encodeTone(f.encode, 300);
    ASSERT_FALSE(clip.isEmpty()) << f.ext;
    auto call = capture(player.playBytes(QStringLiteral("clip"), clip, f.ext, f.mime));
    settle(call);
    // Each clip must end before the next starts, or the next would cut it off and its format would
    // go untested.
    ASSERT_TRUE(spinUntil([&] { return player.id().isEmpty(); }, 5000)) << f.ext;
  }
  // Idle alone proves nothing, as a clip that fails also ends idle. The absence of error lines
  // tells the two apart.
  const QStringList errors = log.starting("[voice] 재생 오류");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_EQ(log.starting("[voice] 재생 시작").size(), 5);
}

TEST_F(VoicePlayerTest, BytesThatAreNoSoundEndInAnErrorLineAndIdle) {
  VoicePlayer player(real.runtime, folder.path(), nullptr, kFastSink);
  follow(player);
  auto call = capture(player.playBytes("bad", QByteArray(4096, 'x'), ".m4a", "audio/mp4"));
  settle(call);
  ASSERT_TRUE(spinUntil([&] { return player.id().isEmpty(); }, 5000));
  // The search text matches after the level letter, while the returned lines still carry it, as
  // the "E " below shows.
  const QStringList errors = log.starting("[voice] 재생 오류");
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("E [voice] 재생 오류 bad: "))) << errors[0].toStdString();
  EXPECT_EQ(seen.back().id, "");

  // A file name the vault refuses fails before any playing.
  LogTail tail;
  auto refused = capture(player.playBytes("x", QByteArray("x"), "/../x", "audio/mp4"));
  settle(refused);
  EXPECT_EQ(player.id(), "");
  EXPECT_EQ(tail.starting("[voice] 재생 오류 x: ").size(), 1);
}

// Position is divided by the duration, or by the fallback when the duration is 0: 500 over 2000
// gives 0.25. A known duration wins, so 250 of 1000 stays 0.25 despite a fallback of 9000. 1500 of
// 1000 is capped at 1, and with no positive length the answer is 0.
TEST(VoiceProgress, PositionOverDurationOrFallbackClamped) {
  const struct {
    qint64 position, duration, fallback;
    double progress;
  } cases[] = {
      {500, 1000, 0, 0.5}, {500, 0, 2000, 0.25}, {500, 0, 0, 0},
      {1500, 1000, 0, 1},  {0, 0, -5, 0},        {250, 1000, 9000, 0.25},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(VoicePlayer::progress(c.position, c.duration, c.fallback), c.progress)
        << c.position << " " << c.duration << " " << c.fallback;
}

}  // namespace
