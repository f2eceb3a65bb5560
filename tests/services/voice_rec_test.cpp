#include "app/services/voice_io.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "tests/services/log_tail.h"
#include "tests/services/media_testing.h"
#include "tests/support/capture.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/spin.h"

namespace {

// A live square wave at -22.5 dBFS in 50 ms buffers: the level reads it exactly, the encoder sees a steady
// tone, and the production chain after the source is the one that runs.
const QString kTone = QStringLiteral(
    "audiotestsrc is-live=true wave=square volume=0.0749894209 samplesperbuffer=2205"
    " ! audio/x-raw,rate=44100,channels=1");

// The CRITICAL lines GLib and GStreamer print, from any thread, while it lives.
class Criticals {
 public:
  Criticals() {
    for (const char* domain : {"GStreamer", "GLib", "GLib-GObject"})
      _handlers.emplace_back(
          domain, g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
                                    &Criticals::_heard, this));
  }
  ~Criticals() {
    for (const auto& [domain, id] : _handlers)
      g_log_remove_handler(domain, id);
  }
  Criticals(const Criticals&) = delete;
  Criticals& operator=(const Criticals&) = delete;

  QStringList lines() const {
    const std::lock_guard<std::mutex> hold(_mutex);
    return _lines;
  }

 private:
  static void _heard(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    auto* me = static_cast<Criticals*>(self);
    const std::lock_guard<std::mutex> hold(me->_mutex);
    me->_lines << QString::fromUtf8(domain) + QStringLiteral(": ") + QString::fromUtf8(message);
  }

  mutable std::mutex _mutex;
  QStringList _lines;
  std::vector<std::pair<const char*, guint>> _handlers;
};

class VoiceRecTest : public testing::Test {
 protected:
  // A missing device or a source with nothing to give is handled: nothing of it is critical.
  void TearDown() override { EXPECT_EQ(criticals.lines(), QStringList()); }

  QStringList leftovers() const {
    return QDir(folder.path()).entryList({QStringLiteral("pondlark-rec-*")}, QDir::Files);
  }

  template <class T>
  static T finished(QCoro::Task<T> task) {
    auto c = capture(std::move(task));
    EXPECT_TRUE(c.wait(8000));
    return c.get();
  }

  QTemporaryDir folder;
  FakeRuntime fake;
  LogTail log;
  Criticals criticals;
};

TEST(VoiceLevel, MapsDecibelsOntoZeroToOne) {
  const struct {
    double dbfs;
    double level;
  } cases[] = {{-22.5, 0.5}, {-60, 0}, {-45, 0}, {0, 1}, {3, 1}, {-9, 0.8}, {-INFINITY, 0}, {NAN, 0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(VoiceRec::levelOf(c.dbfs), c.level) << c.dbfs;
}

TEST_F(VoiceRecTest, RecordsAboutASecondAsAacInMp4WithLevels) {
  VoiceRec rec(fake.runtime, kTone, folder.path());
  QList<double> levels;
  auto sub = rec.levels().listen([&](double level) { levels << level; });

  ASSERT_TRUE(finished(rec.start()));
  EXPECT_TRUE(rec.recording());
  const QString path = VoiceRec::recordingPath(folder.path(), FakeClock::kStartWallMs);
  EXPECT_TRUE(QFile::exists(path)) << "the file lies in the folder while recording";
  fake.clock.advance(1000);
  media_testing::runFor(1000);
  const std::optional<VoiceClip> clip = finished(rec.stop());

  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->durationMs, 1000) << "from the recorder's start to the stop, on the injected clock";
  EXPECT_EQ(clip->ext, ".m4a");
  EXPECT_EQ(clip->mime, "audio/mp4");
  const media_testing::MediaInfo info = media_testing::inspect(clip->bytes);
  ASSERT_TRUE(info.ok);
  EXPECT_NEAR(info.durationMs, 1000, 100);
  EXPECT_TRUE(info.container.startsWith("video/quicktime")) << info.container.toStdString();
  EXPECT_TRUE(info.audio.startsWith("audio/mpeg")) << info.audio.toStdString();
  EXPECT_TRUE(info.audio.contains("mpegversion=(int)4")) << info.audio.toStdString();
  EXPECT_EQ(info.rate, 44100);
  EXPECT_EQ(info.channels, 1);

  // One reading every 120 ms of sound, each the tone's level on the mapping (-22.5 dBFS reads 0.5).
  EXPECT_GE(levels.size(), 6);
  EXPECT_LE(levels.size(), 10);
  for (double level : levels)
    EXPECT_NEAR(level, 0.5, 0.01);
  EXPECT_TRUE(leftovers().isEmpty()) << "the stop deletes the recording file";
  EXPECT_FALSE(rec.recording());
  EXPECT_TRUE(log.starting("[voice]").isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(VoiceRecTest, SoundThatNeverCameAnswersNone) {
  VoiceRec rec(fake.runtime, QStringLiteral("audiotestsrc is-live=true num-buffers=0"), folder.path());
  ASSERT_TRUE(finished(rec.start()));
  EXPECT_FALSE(finished(rec.stop()).has_value());
  EXPECT_TRUE(leftovers().isEmpty());
  EXPECT_TRUE(log.starting("[voice]").isEmpty()) << "an empty recording is no failure";
}

TEST_F(VoiceRecTest, StartFailuresAnswerFalseWithTheReasonLogged) {
  QStringList sources = {
      QStringLiteral("nosuchsource"),                                        // unknown element
      QStringLiteral("filesrc location=/nonexistent/x.wav ! wavparse"),      // refuses to start
      QStringLiteral("audiotestsrc is-live=true ! identity error-after=1"),  // fails before any sound
  };
  // A microphone that cannot be opened fails once streaming, as the default source does without a sound
  // server: an error, then the end of the stream before any sound.
  gst::ensureInit();
  if (GstElementFactory* openal = gst_element_factory_find("openalsrc")) {
    gst_object_unref(openal);
    sources << QStringLiteral("openalsrc device=pond-no-such-device");
  }
  for (const QString& source : sources) {
    LogTail tail;
    VoiceRec rec(fake.runtime, source, folder.path());
    EXPECT_FALSE(finished(rec.start())) << source.toStdString();
    EXPECT_FALSE(rec.recording());
    const QStringList lines = tail.starting("[voice]");
    ASSERT_EQ(lines.size(), 1) << source.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("E [voice] 녹음 시작 실패: "))) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), 20) << "the reason follows";
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(finished(rec.stop()).has_value()) << "nothing to stop";
  }
}

// A failed start says whether there was a microphone at all, asked only once the source has failed; a
// start that records never asks.
TEST_F(VoiceRecTest, AFailedStartSaysWhetherAMicrophoneIsThere) {
  struct Case {
    const char* name;
    QString source;
    std::optional<bool> present;  // none: no check given
    RecStart::Failure failure;
    int asked;
  };
  const Case cases[] = {
      {"no microphone", QStringLiteral("nosuchsource"), false, RecStart::Failure::noMicrophone, 1},
      {"one that cannot be opened", QStringLiteral("nosuchsource"), true, RecStart::Failure::other, 1},
      {"nobody to ask", QStringLiteral("nosuchsource"), std::nullopt, RecStart::Failure::other, 0},
      {"recording", kTone, false, RecStart::Failure::none, 0},
  };
  for (const Case& c : cases) {
    std::atomic<int> asked = 0;
    VoiceRec::MicrophoneCheck check;
    if (c.present)
      check = [&asked, present = *c.present] {
        ++asked;
        return present;
      };
    VoiceRec rec(fake.runtime, c.source, folder.path(), check);
    const RecStart started = finished(rec.start());
    EXPECT_EQ(started.failure, c.failure) << c.name;
    EXPECT_EQ(asked.load(), c.asked) << c.name;
    rec.cancel();
  }
  // The system's own check lists the sound devices, whatever this machine has, and lets go of them.
  (void)VoiceRec::systemHasMicrophone();
}

TEST_F(VoiceRecTest, ASourceThatStaysSilentFailsAtTheStartLimitInsteadOfHanging) {
  VoiceRec rec(fake.runtime, QStringLiteral("audiotestsrc is-live=true ! valve drop=true"), folder.path());
  auto started = capture(rec.start());
  media_testing::runFor(100);
  EXPECT_FALSE(started.done());
  fake.clock.advance(VoiceRec::kStartLimitMs);
  ASSERT_TRUE(started.done());
  EXPECT_FALSE(started.get());
  EXPECT_EQ(log.starting("[voice]"),
            QStringList{QStringLiteral("E [voice] 녹음 시작 실패: no sound within 5000 ms")});
  EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VoiceRecTest, CancelDiscardsQuietlyAndDisposeEndsTheRecorder) {
  VoiceRec rec(fake.runtime, kTone, folder.path());
  ASSERT_TRUE(finished(rec.start()));
  rec.cancel();
  EXPECT_FALSE(rec.recording());
  EXPECT_TRUE(leftovers().isEmpty());
  EXPECT_FALSE(finished(rec.stop()).has_value());

  // A cancel while the start still waits for sound: the start answers false without a line.
  VoiceRec silent(fake.runtime, QStringLiteral("audiotestsrc is-live=true ! valve drop=true"), folder.path());
  auto started = capture(silent.start());
  silent.cancel();
  ASSERT_TRUE(started.done());
  EXPECT_FALSE(started.get());

  ASSERT_TRUE(finished(rec.start())) << "a cancelled recorder records again";
  rec.dispose();
  EXPECT_FALSE(finished(rec.start()));
  EXPECT_TRUE(leftovers().isEmpty());
  EXPECT_TRUE(log.starting("[voice]").isEmpty());
}

TEST_F(VoiceRecTest, ARecorderDestroyedWhileStartingLeavesNothingBehind) {
  auto rec = std::make_unique<VoiceRec>(
      fake.runtime, QStringLiteral("audiotestsrc is-live=true ! valve drop=true"), folder.path());
  auto started = capture(rec->start());
  rec.reset();
  ASSERT_TRUE(started.done());
  EXPECT_FALSE(started.get());
  EXPECT_TRUE(leftovers().isEmpty());
  EXPECT_EQ(fake.clock.armed(), 0);
}

}  // namespace
