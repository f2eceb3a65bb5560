// The share messages of the room: announcing the own share, the live share's signalling, and the region
// pictures of others with their sweep and what they show on the floor.
#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/core/models.h"
#include "app/state/share_glue.h"

using models::asInt;
using models::asStr;
using models::field;

namespace {

// The region viewer is at most 960 wide: wider than any picture the app sends, which is kept whole.
constexpr QSize kFrameShown(960, bounds::kShareFrame.side);

// The sweep runs only while there are feeds: a session at rest has no timer of it.
void armSweep(TimerHandle& sweep, Timers& timers, std::function<void()> fn) {
  if (!sweep.active()) sweep = timers.every(Session::kShareSweepMs, std::move(fn));
}

}  // namespace

// ---- what the share services see of the session ----

qint64 Session::ShareGlue::myId() const {
  return _s.user() ? _s.user()->id : 0;
}

bool Session::ShareGlue::mayWatch(qint64 uid, qint64 room) const {
  if (uid <= 0 || _s._blocked.contains(uid)) return false;
  // The room list may lag behind someone who just joined; the floor's presence list does not.
  if (room == _s.roomId() && _s.presence().contains(uid)) return true;
  const std::optional<Room> r = _s.roomById(room);
  return r && r->member(uid).has_value();
}

QCoro::Task<> Session::ShareGlue::refreshBlocks() {
  const Alive alive = _s._life();
  try {
    const QList<User> blocks = co_await _s._api->blocks();
    if (!alive) co_return;
    QSet<qint64> ids;
    for (const User& u : blocks)
      ids.insert(u.id);
    _s._blocked = ids;
  } catch (const std::exception& e) {
    AppLog::e(QStringLiteral("[live] 차단 목록 실패: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<QList<Json>> Session::ShareGlue::iceServers() {
  co_return co_await _s._api->iceServers();
}

// ---- sending ----

bool Session::shareState(bool on, bool live) {
  const QLatin1String state = kinds::wire(on ? ShareState::on : ShareState::off);
  Json msg{{"t", "share"}, {"state", std::string(state.data(), size_t(state.size()))}};
  if (live) msg["live"] = true;
  return _send(msg);
}

bool Session::sendRtc(qint64 to, RtcKind kind, std::optional<QString> sdp, std::optional<Json> cand) {
  const QLatin1String name = kinds::wire(kind);
  Json msg{{"t", "rtc"}, {"to", to}, {"kind", std::string(name.data(), size_t(name.size()))}};
  if (sdp) msg["sdp"] = sdp->toStdString();
  if (cand) msg["cand"] = *cand;
  return _send(msg);
}

bool Session::sendFrame(const QByteArray& jpeg, int w, int h, qint64 seq) {
  const QByteArray b64 = jpeg.toBase64();
  Json msg{{"t", "frame"},
           {"jpeg", std::string(b64.constData(), size_t(b64.size()))},
           {"seq", seq},
           {"w", w},
           {"h", h}};
  return _send(msg);
}

void Session::localShareFrame(const QByteArray& jpeg, int w, int h, qint64 seq) {
  if (user() && user()->id != 0) _applyFrame(user()->id, jpeg, seq, w, h);
}

void Session::localShareOff() {
  if (!user() || user()->id == 0) return;
  _endFrames(user()->id);
  _clearShare(user()->id);
}

const ShareFeed* Session::shareFeed(qint64 uid) const {
  auto it = _shareFeeds.find(uid);
  return it == _shareFeeds.end() ? nullptr : &it->second;
}

// ---- receiving ----

void Session::_onShare(qint64 uid, bool on, bool live) {
  if (uid == 0) return;
  if (!on) {
    _regionSharers.remove(uid);
    _endFrames(uid);
    _clearShare(uid);
    launch(_services.liveShare->onRemoteShare(uid, false), QStringLiteral("[live] share off"));
    return;
  }
  if (live) {
    launch(_services.liveShare->onRemoteShare(uid, true), QStringLiteral("[live] share on"));
    return;
  }
  _regionSharers.insert(uid);
  ShareFeed& feed = _shareFeeds[uid];
  feed.at = _clock.monoMs();
  _bumpShare();
  armSweep(_shareSweep, _timers, [this] { _sweepShares(); });
}

void Session::_onFrame(const Json& msg) {
  const qint64 uid = asInt(field(msg, "uid"));
  if (uid == 0 || (user() && uid == user()->id)) return;
  // Only who announced a region share sends its pictures; anyone else's are not even unpacked.
  if (!_regionSharers.contains(uid)) return;
  const QByteArray text = asStr(field(msg, "jpeg")).toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return;
  _applyFrame(uid, *decoded, asInt(field(msg, "seq")), int(asInt(field(msg, "w"))),
              int(asInt(field(msg, "h"))));
}

void Session::_applyFrame(qint64 uid, const QByteArray& bytes, qint64, int w, int h) {
  // One decode per sharer at a time: pictures that come faster wait, the newest in place of the older.
  Framing& framing = _framing[uid];
  if (framing.busy) {
    framing.waiting = FrameIn{bytes, w, h};
    return;
  }
  framing.busy = true;
  launch(_decodeFrame(uid, FrameIn{bytes, w, h}), QStringLiteral("[share] 프레임"));
}

QCoro::Task<> Session::_decodeFrame(qint64 uid, FrameIn frame) {
  const Alive self = _life();
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  auto reading = _readOff(frame.bytes, bounds::kShareFrame, kFrameShown);
  const std::optional<picture_read::Read> read = co_await std::move(reading);
  if (!self) co_return;
  _frameRead(uid, frame, read);
}

void Session::_frameRead(qint64 uid, const FrameIn& frame, const std::optional<picture_read::Read>& read) {
  Framing& framing = _framing[uid];
  if (read && !framing.dropRunning) _takeFrame(uid, frame, *read);
  framing.dropRunning = false;
  if (!framing.waiting) {
    framing.busy = false;
    return;
  }
  // A new coroutine for the next, not a loop in this one: an optimised GCC 12 build lost a loop's locals
  // across its await (the bytes read on the worker were freed under it).
  FrameIn next = std::move(*framing.waiting);
  framing.waiting.reset();
  launch(_decodeFrame(uid, std::move(next)), QStringLiteral("[share] 프레임"));
}

void Session::_takeFrame(qint64 uid, const FrameIn& frame, const picture_read::Read& read) {
  Framing& framing = _framing[uid];
  if (!read) {
    // Once until a picture is taken: a sharer's stream of bad pictures is one line.
    if (!framing.told)
      AppLog::e(QStringLiteral("[share] 프레임 해석 실패 uid=%1: %2").arg(uid).arg(read.refusal));
    framing.told = true;
    return;
  }
  framing.told = false;
  ShareFeed& feed = _shareFeeds[uid];
  feed.image = read.image;
  feed.jpeg = frame.bytes;
  feed.w = frame.w;
  feed.h = frame.h;
  feed.at = _clock.monoMs();
  _scene->setShare(int(uid), feed.image);
  _bumpShare();
  armSweep(_shareSweep, _timers, [this] { _sweepShares(); });
}

void Session::_endFrames(qint64 uid) {
  const auto it = _framing.find(uid);
  if (it == _framing.end()) return;
  if (!it->second.busy) {
    _framing.erase(it);
    return;
  }
  it->second.dropRunning = true;
  it->second.waiting.reset();
}

void Session::_sweepShares() {
  const qint64 now = _clock.monoMs();
  std::vector<qint64> stale;
  for (const auto& [uid, feed] : _shareFeeds)
    if (now - feed.at > kShareStaleMs) stale.push_back(uid);
  for (qint64 uid : stale)
    _clearShare(uid);
}

void Session::_clearShare(qint64 uid) {
  if (_shareFeeds.erase(uid) == 0) return;
  // Nothing left to sweep: the timer must not wake a session at rest.
  if (_shareFeeds.empty()) _shareSweep.cancel();
  _scene->clearShare(int(uid));
  _bumpShare();
}

void Session::_bumpShare() {
  ++_shareRev;
  emit shareRevChanged(_shareRev);
}
