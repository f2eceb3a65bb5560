// Voice messages: one recording at a time from the microphone, and the one player of clips.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/clock.h"
#include "app/core/event_stream.h"
#include "app/core/latch.h"
#include "app/core/vault.h"
#include "app/core/worker.h"
#include "app/services/session_services.h"

struct Runtime;
class GstPipe;
struct PipeEvent;

// A finished recording.
struct VoiceClip {
  QByteArray bytes;  // the whole file
  QString ext = QStringLiteral(".m4a");
  QString mime = QStringLiteral("audio/mp4");
  qint64 durationMs = 0;
};

// How a start of a recording ended: recording, or why not.
struct RecStart {
  enum class Failure { none, noMicrophone, other };
  Failure failure = Failure::other;
  explicit operator bool() const { return failure == Failure::none; }
};

// Records AAC-LC (48 kbit/s, 44.1 kHz, mono) in MP4 to a temporary file, with the input level every
// 120 ms from the same pipeline. Lives on the UI thread.
class VoiceRec {
 public:
  // The default microphone.
  static const QString kMicrophone;
  static constexpr qint64 kLevelEveryMs = 120;
  // No sound within this long after the start, or no finished file this long after the stop, is a failure.
  static constexpr qint64 kStartLimitMs = 5'000;
  static constexpr qint64 kStopLimitMs = 5'000;

  // Whether the system has anything to record from; asked off the UI thread.
  using MicrophoneCheck = std::function<bool()>;

  // source: a GStreamer launch description of what produces the sound (a test tone in tests);
  // folder: where the recording file lies until the stop has read it; present: asked after a failed
  // start, so that a missing microphone is told apart from one that could not be opened (none: not asked).
  explicit VoiceRec(Runtime& runtime, QString source = kMicrophone, QString folder = {},
                    MicrophoneCheck present = {});
  ~VoiceRec();
  VoiceRec(const VoiceRec&) = delete;
  VoiceRec& operator=(const VoiceRec&) = delete;

  // Recording once sound flows into the file. A failure says whether no microphone was there, with a
  // "[voice]" error line.
  QCoro::Task<RecStart> start();
  // The clip, or none: no recording, no sound recorded, or a failure (then with a "[voice]" error line).
  QCoro::Task<std::optional<VoiceClip>> stop();
  // Ends a recording (or a start under way) and discards it; never fails.
  void cancel();
  // Releases the recorder; later starts answer false.
  void dispose();

  bool recording() const { return _phase == Phase::recording; }
  // The input level from 0 to 1 while recording.
  EventStream<double>& levels() { return _levels; }

  // A level in dBFS as the stream reports it: -45 and below give 0, 0 and above give 1.
  static double levelOf(double dbfs);
  // folder + "/pondlark-rec-" + the time + ".m4a".
  static QString recordingPath(const QString& folder, qint64 nowMs);
  // Whether the system's sound devices hold a source that is no monitor of an output; may block a while.
  static bool systemHasMicrophone();

 private:
  enum class Phase { idle, starting, recording, stopping };
  struct Probe;
  using Outcome = std::optional<QString>;  // a failure's text, or none for success

  void _onEvent(const PipeEvent& event);
  void _drop();

  Clock& _clock;
  Timers& _timers;
  QString _source;
  QString _folder;
  Phase _phase = Phase::idle;
  bool _disposed = false;
  std::unique_ptr<GstPipe> _pipe;
  std::shared_ptr<Probe> _probe;
  QString _path;
  qint64 _startMs = 0;
  quint64 _gen = 0;                        // a new attempt each start; cancel and dispose end the current one
  bool _ended = false;                     // the sound ended by itself before the stop
  std::optional<QString> _failure;         // the pipeline failed while recording
  std::optional<Latch<Outcome>> _waiting;  // the start or stop under way
  TimerHandle _limit;
  EventStream<double> _levels;
  MicrophoneCheck _present;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::unique_ptr<Worker> _asker;  // last: joined first
};

// The app's player of voice clips: one clip at a time; listeners hear of every change of the clip,
// its position and its duration. Lives on the UI thread.
class VoicePlayer : public QObject, public VoicePlayerService {
  Q_OBJECT

 public:
  // The default speaker.
  static const QString kSpeaker;
  static constexpr qint64 kReportEveryMs = 100;

  // folder: where play files are written (the system's temporary folder when empty); files: the vault
  // that writes them (one on folder when null); sink: a GStreamer launch description of the output.
  explicit VoicePlayer(Runtime& runtime, QString folder = {}, VaultPtr files = nullptr,
                       QString sink = kSpeaker, QObject* parent = nullptr);
  ~VoicePlayer() override;

  // The clip that plays or is being prepared; "" when idle.
  const QString& id() const override { return _id; }
  qint64 positionMs() const override { return _positionUs / 1000; }
  // The clip's length as the player reported it; 0 until it knows.
  qint64 durationMs() const override { return _durationUs / 1000; }

  // Plays the bytes in place of any clip. Completes once playback has started, failed (logged), or
  // been overtaken by a later call.
  QCoro::Task<> playBytes(QString id, QByteArray bytes, QString ext, QString mime) override;
  // Stops and forgets the current clip.
  QCoro::Task<> stop() override;
  // How far the clip `id` got, 0 to 1; fallbackMs stands in for an unknown duration.
  double progressOf(const QString& id, qint64 fallbackMs) const;
  // positionMs over durationMs (fallbackMs when that is not above 0), clamped to 0 to 1; 0 without a length.
  static double progress(qint64 positionMs, qint64 durationMs, qint64 fallbackMs);

  // "pondlark-play-" + the id with every character outside A-Z, a-z, 0-9 and "-" as "_" + ext.
  static QString playFileName(const QString& id, const QString& ext);

 signals:
  void changed();

 private:
  void _onEvent(const PipeEvent& event);
  void _report();
  void _tearDown();
  void _finish();

  Timers& _timers;
  QString _folder;
  VaultPtr _files;
  QString _sink;
  QString _id;
  qint64 _positionUs = 0;
  qint64 _durationUs = 0;
  std::unique_ptr<GstPipe> _pipe;  // the current player
  quint64 _gen = 0;                // which player is current
  TimerHandle _poll;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
