#include "app/services/voice_io.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/core/applog.h"
#include "app/core/runtime.h"
#include "app/services/gst_pipe.h"

namespace {

// After the source: one format for the level and the encoder, then AAC-LC in MP4. The encoder gives
// exact durations; the muxer's file is readable only after the end of the stream.
const char* const kChain =
    " ! queue ! audioconvert ! audioresample ! audio/x-raw,rate=44100,channels=1"
    " ! level name=level interval=120000000 post-messages=true"
    " ! voaacenc name=enc bitrate=48000 ! mp4mux ! filesink name=file";

const char* const kFirstSound = "pond-first-sound";
const char* const kEndedUnheard = "pond-ended-unheard";

void postFrom(GstPad* pad, const char* name) {
  GstElement* element = GST_ELEMENT(gst_pad_get_parent(pad));
  if (!element) return;
  gst_element_post_message(element,
                           gst_message_new_application(GST_OBJECT(element), gst_structure_new_empty(name)));
  gst_object_unref(element);
}

}  // namespace

const QString VoiceRec::kMicrophone = QStringLiteral("autoaudiosrc");

// Counts from the streaming threads, read on the UI thread.
struct VoiceRec::Probe {
  std::atomic<bool> heard{false};
  std::atomic<qint64> encoded{0};
};

VoiceRec::VoiceRec(Runtime& runtime, QString source, QString folder, MicrophoneCheck present)
    : _clock(runtime.clock),
      _timers(runtime.timers),
      _source(std::move(source)),
      _folder(folder.isEmpty() ? QDir::tempPath() : std::move(folder)),
      _present(std::move(present)),
      _asker(std::make_unique<Worker>()) {}

VoiceRec::~VoiceRec() {
  _alive.reset();  // a start or stop still waiting resumes below, sees this and touches nothing
  dispose();
}

double VoiceRec::levelOf(double dbfs) {
  if (std::isnan(dbfs)) return 0;
  return std::clamp((dbfs + 45.0) / 45.0, 0.0, 1.0);
}

QString VoiceRec::recordingPath(const QString& folder, qint64 nowMs) {
  return folder + QStringLiteral("/pondlark-rec-") + QString::number(nowMs) + QStringLiteral(".m4a");
}

bool VoiceRec::systemHasMicrophone() {
  gst::ensureInit();
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  GList* devices = gst_device_monitor_get_devices(monitor);
  bool found = false;
  for (GList* d = devices; d; d = d->next) {
    GstStructure* props = gst_device_get_properties(GST_DEVICE(d->data));
    // A sound server lists what each output plays as a source too; it is no microphone.
    const gchar* kind = props ? gst_structure_get_string(props, "device.class") : nullptr;
    found = found || g_strcmp0(kind, "monitor") != 0;
    if (props) gst_structure_free(props);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  return found;
}

QCoro::Task<RecStart> VoiceRec::start() {
  const RecStart failed{RecStart::Failure::other};
  if (_disposed) co_return failed;
  if (_phase != Phase::idle) {
    AppLog::e(QStringLiteral("[voice] 녹음 시작 실패: ") +
              QStringLiteral("a recording is already under way"));
    co_return failed;
  }
  std::weak_ptr<bool> alive = _alive;
  const quint64 gen = ++_gen;
  try {
    _path = recordingPath(_folder, _clock.nowMs());
    _pipe = std::make_unique<GstPipe>(_source + QLatin1String(kChain));
    g_object_set(_pipe->child("file"), "location", QFile::encodeName(_path).constData(), nullptr);

    // The first buffer past the level says that sound flows; buffers out of the encoder say that the file
    // holds some.
    _probe = std::make_shared<Probe>();
    auto addProbe = [this](const char* element, const char* pad, GstPadProbeType type,
                           GstPadProbeCallback callback) {
      GstPad* p = gst_element_get_static_pad(_pipe->child(element), pad);
      gst_pad_add_probe(p, type, callback, new std::shared_ptr<Probe>(_probe),
                        [](gpointer data) { delete static_cast<std::shared_ptr<Probe>*>(data); });
      gst_object_unref(p);
    };
    addProbe("level", "src", GST_PAD_PROBE_TYPE_BUFFER, [](GstPad* pad, GstPadProbeInfo*, gpointer data) {
      auto& probe = **static_cast<std::shared_ptr<Probe>*>(data);
      if (!probe.heard.exchange(true)) postFrom(pad, kFirstSound);
      return GST_PAD_PROBE_OK;
    });
    addProbe("enc", "src", GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer data) {
      (*static_cast<std::shared_ptr<Probe>*>(data))->encoded.fetch_add(1);
      return GST_PAD_PROBE_OK;
    });
    // An end before any sound (a microphone that could not be opened, a source with nothing to give) goes
    // no further than the level: the level would answer it by measuring with a rate and a segment it
    // never got, and GStreamer would print its CRITICALs. The bus is told by name instead.
    addProbe("level", "sink", GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
             [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
               const auto& probe = **static_cast<std::shared_ptr<Probe>*>(data);
               if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS || probe.heard.load())
                 return GST_PAD_PROBE_OK;
               postFrom(pad, kEndedUnheard);
               return GST_PAD_PROBE_DROP;
             });
    _pipe->setHandler([this](const PipeEvent& event) { _onEvent(event); });

    _phase = Phase::starting;
    _ended = false;
    _failure.reset();
    Latch<Outcome> started;
    _waiting = started;
    _limit = _timers.once(kStartLimitMs, [started] {
      started.set(QStringLiteral("no sound within %1 ms").arg(kStartLimitMs));
    });
    _pipe->play();
    const Outcome outcome = co_await started;
    if (alive.expired() || gen != _gen) co_return failed;  // cancelled or disposed meanwhile
    _waiting.reset();
    _limit.cancel();
    if (outcome) throw GstFailure(*outcome);
    _startMs = _clock.nowMs();
    _phase = Phase::recording;
    co_return RecStart{RecStart::Failure::none};
  } catch (const std::exception& e) {
    if (alive.expired() || gen != _gen) co_return failed;
    AppLog::e(QStringLiteral("[voice] 녹음 시작 실패: ") + QString::fromUtf8(e.what()));
    _drop();
  }
  if (!_present) co_return failed;
  // Asked only now: a device list that misses a microphone the source can open must not stop a recording.
  std::optional<bool> present;
  try {
    present = co_await _asker->compute(_present);
  } catch (const std::exception& e) {
    AppLog::e(QStringLiteral("[voice] 마이크 찾기 실패: ") + QString::fromUtf8(e.what()));
  }
  if (alive.expired()) co_return failed;
  co_return RecStart{present == false ? RecStart::Failure::noMicrophone : RecStart::Failure::other};
}

QCoro::Task<std::optional<VoiceClip>> VoiceRec::stop() {
  const qint64 stopMs = _clock.nowMs();
  if (_phase != Phase::recording || !_pipe) co_return std::nullopt;
  std::weak_ptr<bool> alive = _alive;
  const quint64 gen = _gen;
  try {
    _phase = Phase::stopping;
    if (_failure) throw GstFailure(*_failure);
    if (!_ended) {
      Latch<Outcome> ended;
      _waiting = ended;
      _limit = _timers.once(kStopLimitMs, [ended] {
        ended.set(QStringLiteral("the recording did not end within %1 ms").arg(kStopLimitMs));
      });
      _pipe->sendEos();
      const Outcome outcome = co_await ended;
      if (alive.expired() || gen != _gen) co_return std::nullopt;
      _waiting.reset();
      _limit.cancel();
      if (outcome) throw GstFailure(*outcome);
    }
    _pipe.reset();  // the streaming threads end here; the counts are final
    const qint64 encoded = _probe->encoded.load();
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) throw GstFailure(_path + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    file.close();
    _drop();  // deletes the file; a failed deletion is ignored
    // A file of headers without a single encoded frame holds no sound: as empty as an empty file.
    if (bytes.isEmpty() || encoded == 0) co_return std::nullopt;
    co_return VoiceClip{bytes, QStringLiteral(".m4a"), QStringLiteral("audio/mp4"), stopMs - _startMs};
  } catch (const std::exception& e) {
    if (alive.expired() || gen != _gen) co_return std::nullopt;
    AppLog::e(QStringLiteral("[voice] 녹음 끝내기 실패: ") + QString::fromUtf8(e.what()));
    _drop();
    co_return std::nullopt;
  }
}

void VoiceRec::cancel() {
  _drop();
}

void VoiceRec::dispose() {
  _disposed = true;
  _drop();
}

void VoiceRec::_drop() {
  ++_gen;
  _limit.cancel();
  _pipe.reset();
  _probe.reset();
  if (!_path.isEmpty()) QFile::remove(_path);
  _path.clear();
  _phase = Phase::idle;
  _ended = false;
  _failure.reset();
  // A start or stop still waiting wakes, sees the new attempt and answers quietly.
  if (auto waiting = std::exchange(_waiting, std::nullopt)) waiting->set(std::nullopt);
}

void VoiceRec::_onEvent(const PipeEvent& event) {
  const bool waiting = (_phase == Phase::starting || _phase == Phase::stopping) && _waiting;
  switch (event.kind) {
    case PipeEvent::Kind::application:
      if (event.text == QLatin1String(kFirstSound) && _phase == Phase::starting && _waiting)
        _waiting->set(std::nullopt);
      // The stream's end, stopped at the level: the end of stream never reaches the bus.
      if (event.text == QLatin1String(kEndedUnheard)) _onEvent(PipeEvent{PipeEvent::Kind::end, {}});
      break;
    case PipeEvent::Kind::level:
      if (_phase == Phase::recording) _levels.publish(levelOf(event.rmsDb));
      break;
    case PipeEvent::Kind::end:
      // A source that ended before any sound still began a (silent) recording.
      _ended = true;
      if (waiting) _waiting->set(std::nullopt);
      break;
    case PipeEvent::Kind::error:
      if (waiting)
        _waiting->set(event.text);
      else if (!_failure)
        _failure = event.text;
      break;
    default:
      break;
  }
}
