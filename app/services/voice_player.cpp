/*
 * Plays voice clips one at a time by writing the bytes to a file and handing its URI to a
 * GStreamer playbin. playBytes builds the pipeline, waits for the write, then starts playback and
 * a poll that refreshes position and duration. An end, an error or stop goes through _tearDown and
 * then _finish, which returns the player to idle and tells listeners. _gen ties callbacks and a
 * suspended playBytes to their clip, so those of a replaced clip do nothing.
 */
#include "app/services/voice_io.h"

#include <QDir>
#include <QUrl>
#include <algorithm>

#include "app/core/applog.h"
#include "app/core/runtime.h"
#include "app/core/vault_io.h"
#include "app/services/gst_pipe.h"

const QString VoicePlayer::kSpeaker = QStringLiteral("autoaudiosink");

// The default vault is built from _folder, so _folder has to stay declared before _files. A vault
// passed in must write into that same folder, because playback opens the file by path there.
VoicePlayer::VoicePlayer(Runtime& runtime, QString folder, VaultPtr files, QString sink, QObject* parent)
    : QObject(parent),
      _timers(runtime.timers),
      _folder(folder.isEmpty() ? QDir::tempPath() : std::move(folder)),
      _files(files ? std::move(files) : std::make_shared<IoVault>(_folder)),
      _sink(std::move(sink)) {
  // Listeners of the service hear what the signal tells.
  connect(this, &VoicePlayer::changed, this, [this] { tellChanged(); });
}

VoicePlayer::~VoicePlayer() {
  _alive.reset();
  _tearDown();
}

// Each UTF-16 unit is checked by itself: id "a/b:1" with ".m4a" gives "pondlark-play-a_b_1.m4a".
QString VoicePlayer::playFileName(const QString& id, const QString& ext) {
  QString safe = id;
  for (QChar& c : safe) {
    const char16_t u = c.unicode();
    const bool keep =
        (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-';
    if (!keep) c = u'_';
  }
  return QStringLiteral("pondlark-play-") + safe + ext;
}

double VoicePlayer::progressOf(const QString& id, qint64 fallbackMs) const {
  return _id == id ? progress(positionMs(), durationMs(), fallbackMs) : 0;
}

// With position 1500, duration 0 and fallback 6000 the result is 0.25.
double VoicePlayer::progress(qint64 positionMs, qint64 durationMs, qint64 fallbackMs) {
  const qint64 length = durationMs > 0 ? durationMs : fallbackMs;
  if (length <= 0) return 0;
  return std::clamp(double(positionMs) / double(length), 0.0, 1.0);
}

QCoro::Task<> VoicePlayer::playBytes(QString id, QByteArray bytes, QString ext, QString mime) {
  _tearDown();
  _id = id;
  _positionUs = 0;
  _durationUs = 0;
  emit changed();

  std::weak_ptr<bool> alive = _alive;
  const quint64 mine = ++_gen;
  try {
    _pipe = std::make_unique<GstPipe>(QStringLiteral("playbin"));
    GstElement* playbin = _pipe->pipeline();  // playbin is a pipeline of its own
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(_sink.toUtf8().constData(), TRUE, &error);
    if (error || !sink) {
      const QString why = error ? QString::fromUtf8(error->message) : QStringLiteral("no audio output");
      if (error) g_error_free(error);
      if (sink) gst_object_unref(sink);
      throw GstFailure(why);
    }
    // playbin takes over the bin's floating reference, so no unref follows on this path.
    g_object_set(playbin, "audio-sink", sink, nullptr);
    // Replaces playbin's default flags, which leaves video and subtitles off.
    gst_util_set_object_arg(G_OBJECT(playbin), "flags", "audio+soft-volume");
    _pipe->setHandler([this, mine](const PipeEvent& event) {
      if (mine == _gen) _onEvent(event);
    });

    const QString name = playFileName(id, ext);
    co_await _files->write(name, bytes);
    // The player may have been destroyed during the write, so alive is tested before _gen is read.
    if (alive.expired() || mine != _gen) co_return;  // a later call or a stop took over meanwhile

    const QByteArray uri = QUrl::fromLocalFile(_folder + u'/' + name).toEncoded();
    g_object_set(playbin, "uri", uri.constData(), nullptr);
    _pipe->play();
    _poll = _timers.every(kReportEveryMs, [this, mine] {
      if (mine == _gen) _report();
    });
    AppLog::i(QStringLiteral("[voice] 재생 시작 ") + id + u' ' + QString::number(bytes.size()) +
              QStringLiteral("B ") + mime);
  } catch (const std::exception& e) {
    // A failure of an overtaken clip stays silent, since tearing down here would stop its
    // successor.
    if (alive.expired() || mine != _gen) co_return;
    AppLog::e(QStringLiteral("[voice] 재생 오류 ") + id + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    _tearDown();
    _finish();
  }
}

QCoro::Task<> VoicePlayer::stop() {
  _tearDown();
  _finish();
  co_return;
}

void VoicePlayer::_onEvent(const PipeEvent& event) {
  switch (event.kind) {
    case PipeEvent::Kind::end:
      _tearDown();
      _finish();
      break;
    case PipeEvent::Kind::error:
      // Logged first, because _finish clears _id.
      AppLog::e(QStringLiteral("[voice] 재생 오류 ") + _id + QStringLiteral(": ") + event.text);
      _tearDown();
      _finish();
      break;
    case PipeEvent::Kind::asyncDone:
    case PipeEvent::Kind::durationChanged:
      _report();
      break;
    default:
      break;
  }
}

void VoicePlayer::_report() {
  if (!_pipe) return;
  // Nanoseconds become microseconds; a query without an answer falls back to the last value and so
  // counts as no change.
  const qint64 position = _pipe->positionNs().value_or(_positionUs * 1000) / 1000;
  const qint64 duration = _pipe->durationNs().value_or(_durationUs * 1000) / 1000;
  if (position == _positionUs && duration == _durationUs) return;
  _positionUs = position;
  _durationUs = duration;
  emit changed();
}

void VoicePlayer::_tearDown() {
  ++_gen;
  _poll.cancel();
  _pipe.reset();
}

void VoicePlayer::_finish() {
  _id.clear();
  _positionUs = 0;
  emit changed();
}
