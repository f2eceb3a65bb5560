#include "app/services/live_share.h"

#include <algorithm>
#include <limits>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/models.h"
#include "app/services/share_link.h"

namespace {

const QString kNoFloor = QStringLiteral("바닥에 띄운 방이 없어요 — 방을 먼저 골라 주세요");
const QString kMessenger = QStringLiteral("메신저 방에는 캐릭터가 없어서 화면 공유가 안 돼요");
const QString kNoCapture = QStringLiteral("화면을 잡지 못했어요");

QString what(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

Json candJson(const IceCandidate& c) {
  Json j = Json::object();
  j["candidate"] = c.candidate ? Json(c.candidate->toStdString()) : Json(nullptr);
  j["sdpMid"] = c.sdpMid ? Json(c.sdpMid->toStdString()) : Json(nullptr);
  j["sdpMLineIndex"] = c.sdpMLineIndex ? Json(*c.sdpMLineIndex) : Json(nullptr);
  return j;
}

IceCandidate candFrom(const Json& j) {
  IceCandidate c;
  const Json& text = models::field(j, "candidate");
  if (text.is_string()) c.candidate = models::asStr(text);
  const Json& mid = models::field(j, "sdpMid");
  if (mid.is_string()) c.sdpMid = models::asStr(mid);
  const Json& index = models::field(j, "sdpMLineIndex");
  // A peer's number: one outside the range of a media line index names none.
  if (index.is_number()) {
    const double d = index.get<double>();
    if (d >= 0 && d <= double(std::numeric_limits<int>::max())) c.sdpMLineIndex = int(d);
  }
  return c;
}

}  // namespace

void LiveFeed::dispose() {
  if (pc) {
    try {
      pc->close();
    } catch (...) {
    }
    pc.reset();
  }
  if (renderer) renderer->clear();
  hasVideo = false;
  remoteSet = false;
}

LiveShare::LiveShare(std::shared_ptr<LiveMedia> media, QObject* parent)
    : QObject(parent), _media(std::move(media)) {}

LiveShare::~LiveShare() {
  _alive.reset();
  for (auto& [uid, pc] : _viewers)
    pc->close();
  for (auto& f : _feeds)
    f->dispose();
  if (_stream) _stream->stop();
}

void LiveShare::attach(ShareLink* link) {
  _link = link;
  if (!link) _keepAliveTimer.cancel();
}

QList<qint64> LiveShare::viewerIds() const {
  QList<qint64> ids;
  for (const auto& [uid, pc] : _viewers)
    ids.append(uid);
  return ids;
}

QList<qint64> LiveShare::feedIds() const {
  QList<qint64> ids;
  for (const auto& f : _feeds)
    ids.append(f->uid);
  return ids;
}

const LiveFeed* LiveShare::feed(qint64 uid) const {
  for (const auto& f : _feeds)
    if (f->uid == uid) return f.get();
  return nullptr;
}

LiveFeed* LiveShare::_feed(qint64 uid) {
  return const_cast<LiveFeed*>(std::as_const(*this).feed(uid));
}

std::shared_ptr<LivePeer> LiveShare::_viewer(qint64 uid) const {
  for (const auto& [id, pc] : _viewers)
    if (id == uid) return pc;
  return nullptr;
}

void LiveShare::_removeViewer(qint64 uid) {
  std::erase_if(_viewers, [uid](const auto& v) { return v.first == uid; });
}

// ---- the own share ----

QCoro::Task<QList<ShareSource>> LiveShare::sources() {
  try {
    co_return co_await _media->sources();
  } catch (const std::exception& e) {
    AppLog::e(QStringLiteral("[live] 소스 목록 실패: ") + what(e));
  }
  co_return QList<ShareSource>{};
}

QCoro::Task<bool> LiveShare::start(ShareSource source) {
  if (_sharing || !_link) co_return false;
  const qint64 room = _link->roomId();
  if (room <= 0 || !_link->roomListed(room)) {
    _link->toast(kNoFloor);
    co_return false;
  }
  if (_link->isMessengerRoom(room)) {
    _link->toast(kMessenger);
    co_return false;
  }
  auto renderer = std::make_unique<VideoRenderer>();
  std::unique_ptr<LiveCapture> stream;
  try {
    stream = _media->capture(source, *renderer);
  } catch (const std::exception& e) {
    AppLog::e(QStringLiteral("[live] 캡처 시작 실패: ") + what(e));
    _link->toast(kNoCapture);
    co_return false;
  }
  _stream = std::move(stream);
  _localRenderer = std::move(renderer);
  _sourceName = source.name;
  _room = room;
  _sharing = true;
  _notify();
  _link->shareState(true, true);
  _keepAliveTimer = _link->timers().every(kKeepAliveMs, [this] { _keepAlive(); });
  AppLog::i(QStringLiteral("[live] 시작 \"%1\" room=%2").arg(_sourceName).arg(_room));
  // Who may watch is checked against the blocked users as they are now.
  launch(_link->refreshBlocks(), QStringLiteral("[live] blocks"));
  co_return true;
}

void LiveShare::_keepAlive() {
  if (!_sharing || !_link) return;
  if (_link->roomId() != _room) {
    launch(stop(), QStringLiteral("[live] stop"));
    return;
  }
  if (_link->socketOpen()) _link->shareState(true, true);
}

QCoro::Task<> LiveShare::stop() {
  if (!_sharing) co_return;
  _keepAliveTimer.cancel();
  _sharing = false;
  _notify();
  const auto viewers = _viewers;
  for (const auto& [uid, pc] : viewers) {
    if (_link) _link->sendRtc(uid, RtcKind::bye, std::nullopt, std::nullopt);
    try {
      pc->close();
    } catch (...) {
    }
  }
  _viewers.clear();
  if (_stream) {
    try {
      _stream->stop();
    } catch (...) {
    }
    _stream.reset();
  }
  _localRenderer.reset();
  _sourceName.clear();
  if (_link) _link->shareState(false, false);
  AppLog::i(QStringLiteral("[live] 끝"));
  _notify();
}

QCoro::Task<> LiveShare::reset() {
  const std::weak_ptr<bool> alive = _alive;
  co_await stop();
  if (alive.expired()) co_return;
  for (qint64 uid : feedIds())
    _drop(uid);
}

// ---- signalling ----

void LiveShare::onSignal(qint64 from, RtcKind kind, const std::optional<Json>& cand,
                         const std::optional<QString>& sdp) {
  launch(_signal(from, kind, cand, sdp), QStringLiteral("[live] signal"));
}

QCoro::Task<> LiveShare::_signal(qint64 from, RtcKind kind, std::optional<Json> cand,
                                 std::optional<QString> sdp) {
  try {
    switch (kind) {
      case RtcKind::want:
        // Only a member of the share's room who is not blocked gets the picture.
        if (_sharing && _link && _link->mayWatch(from, _room)) co_await _offerTo(from);
        break;
      case RtcKind::answer:
        if (const std::shared_ptr<LivePeer> pc = _viewer(from); pc && sdp)
          co_await pc->setRemote(RtcKind::answer, *sdp);
        break;
      case RtcKind::offer:
        co_await _onOffer(from, sdp);
        break;
      case RtcKind::ice:
        co_await _onIce(from, cand);
        break;
      case RtcKind::bye:
        if (const std::shared_ptr<LivePeer> pc = _viewer(from)) {
          _removeViewer(from);
          pc->close();
          _notify();
        } else {
          _drop(from);
        }
        break;
      case RtcKind::unknown:
        break;
    }
  } catch (const std::exception& e) {
    AppLog::e(
        QStringLiteral("[live] 신호 %1 from=%2 실패: %3").arg(kinds::wire(kind)).arg(from).arg(what(e)));
  }
}

QCoro::Task<> LiveShare::_offerTo(qint64 uid) {
  if (!_stream) co_return;
  if (const std::shared_ptr<LivePeer> old = _viewer(uid)) {
    _removeViewer(uid);
    old->close();
  }
  const std::weak_ptr<bool> alive = _alive;
  const PeerConfig config = co_await _config();
  if (alive.expired() || !_stream || !_sharing) co_return;
  // A second want may have made its connection while this one waited for the list: the newest wins.
  if (const std::shared_ptr<LivePeer> other = _viewer(uid)) {
    _removeViewer(uid);
    other->close();
  }
  const std::shared_ptr<LivePeer> pc = _media->sender(*_stream, config);
  _viewers.emplace_back(uid, pc);
  const std::weak_ptr<LivePeer> weak = pc;
  pc->onCandidate = [this, uid](const IceCandidate& c) {
    if (c.candidate && _link) _link->sendRtc(uid, RtcKind::ice, std::nullopt, candJson(c));
  };
  pc->onState = [this, uid, weak](PeerState state) {
    AppLog::i(QStringLiteral("[live] →%1 %2").arg(uid).arg(peerStateName(state)));
    const std::shared_ptr<LivePeer> self = weak.lock();
    if ((state == PeerState::failed || state == PeerState::closed) && self && _viewer(uid) == self)
      _removeViewer(uid);
    _notify();
  };
  const QString offer = co_await pc->createOffer();
  if (alive.expired() || _viewer(uid) != pc) co_return;
  if (_link) _link->sendRtc(uid, RtcKind::offer, offer, std::nullopt);
  _notify();
}

QCoro::Task<> LiveShare::_onOffer(qint64 from, std::optional<QString> sdp) {
  if (!sdp) co_return;
  LiveFeed* feed = _feed(from);
  // An offer from someone whose share was never announced here is not taken.
  if (!feed) co_return;
  // A renderer that fails again is no reason to refuse the offer: the tile shows without video.
  if (!feed->ready) feed->ready = _initRenderer(*feed);
  if (feed->pc) {
    try {
      feed->pc->close();
    } catch (...) {
    }
    feed->pc.reset();
  }
  feed->remoteSet = false;
  const int gen = ++feed->gen;
  const std::weak_ptr<bool> alive = _alive;
  const PeerConfig config = co_await _config();
  if (alive.expired()) co_return;
  feed = _feed(from);
  if (!feed || feed->gen != gen) co_return;
  const std::shared_ptr<LivePeer> pc = _media->receiver(*feed->renderer, config);
  feed->pc = pc;
  const std::weak_ptr<LivePeer> weak = pc;
  auto current = [this, from, weak]() -> LiveFeed* {
    LiveFeed* f = _feed(from);
    const std::shared_ptr<LivePeer> self = weak.lock();
    return f && self && f->pc == self ? f : nullptr;
  };
  pc->onTrack = [this, current] {
    if (LiveFeed* f = current()) {
      f->hasVideo = true;
      _notify();
    }
  };
  pc->onCandidate = [this, from](const IceCandidate& c) {
    if (c.candidate && _link) _link->sendRtc(from, RtcKind::ice, std::nullopt, candJson(c));
  };
  pc->onState = [this, from, current](PeerState state) {
    AppLog::i(QStringLiteral("[live] ←%1 %2").arg(from).arg(peerStateName(state)));
    if (state != PeerState::failed) return;
    if (LiveFeed* f = current()) {
      f->hasVideo = false;
      _notify();
    }
  };
  co_await pc->setRemote(RtcKind::offer, *sdp);
  if (alive.expired() || !current()) co_return;
  feed = current();
  feed->remoteSet = true;
  while (true) {
    feed = current();
    if (!feed || feed->pendingIce.isEmpty()) break;
    const IceCandidate next = feed->pendingIce.takeFirst();
    co_await pc->addCandidate(next);
    if (alive.expired()) co_return;
  }
  if (!current()) co_return;
  const QString answer = co_await pc->createAnswer();
  if (alive.expired() || !current()) co_return;
  if (_link) _link->sendRtc(from, RtcKind::answer, answer, std::nullopt);
  _notify();
}

QCoro::Task<> LiveShare::_onIce(qint64 from, std::optional<Json> cand) {
  if (!cand) co_return;
  const IceCandidate c = candFrom(*cand);
  if (const std::shared_ptr<LivePeer> pc = _viewer(from)) {
    co_await pc->addCandidate(c);
  } else if (LiveFeed* feed = _feed(from)) {
    if (!feed->pc || !feed->remoteSet || !feed->pendingIce.isEmpty()) {
      feed->pendingIce.append(c);
    } else {
      const std::shared_ptr<LivePeer> pc = feed->pc;
      co_await pc->addCandidate(c);
    }
  }
}

// ---- received shares ----

QCoro::Task<> LiveShare::onRemoteShare(qint64 uid, bool on) {
  if (!on) {
    _drop(uid);
    co_return;
  }
  if (_feed(uid)) co_return;
  auto feed = std::make_unique<LiveFeed>();
  feed->uid = uid;
  _feeds.push_back(std::move(feed));
  _notify();
  if (LiveFeed* added = _feed(uid)) {
    try {
      _media->initRenderer(*added->renderer);
      added->ready = true;
    } catch (const std::exception& e) {
      // The tile stays without video; the offer that comes tries the renderer again.
      AppLog::e(QStringLiteral("[live] 렌더러 실패: ") + what(e));
    }
  }
  if (_link) _link->sendRtc(uid, RtcKind::want, std::nullopt, std::nullopt);
}

bool LiveShare::_initRenderer(LiveFeed& feed) {
  try {
    _media->initRenderer(*feed.renderer);
    return true;
  } catch (...) {
    return false;
  }
}

void LiveShare::_drop(qint64 uid) {
  auto it = std::find_if(_feeds.begin(), _feeds.end(), [uid](const auto& f) { return f->uid == uid; });
  if (it == _feeds.end()) return;
  std::unique_ptr<LiveFeed> gone = std::move(*it);
  _feeds.erase(it);
  gone->dispose();
  _notify();
}

// ---- configuration ----

QCoro::Task<PeerConfig> LiveShare::_config() {
  const std::weak_ptr<bool> alive = _alive;
  const bool stale = !_ice || !_iceAt || !_link || _link->clock().monoMs() - *_iceAt > kIceMaxAgeMs;
  if (stale && _link) {
    try {
      QList<Json> list = co_await _link->iceServers();
      if (alive.expired()) co_return PeerConfig{};
      _ice = std::move(list);
      if (_link) _iceAt = _link->clock().monoMs();
    } catch (const std::exception& e) {
      if (alive.expired()) co_return PeerConfig{};
      AppLog::e(QStringLiteral("[live] ICE 목록 실패: ") + what(e));
    }
  }
  if (_ice) co_return live_media::peerConfig(*_ice);
  // No list yet: the fallback, without stamping, so the next connection asks the server again.
  PeerConfig fallback;
  if (!fallbackStun.isEmpty())
    fallback.stun = live_media::peerConfig({Json{{"urls", fallbackStun.toStdString()}}}).stun;
  co_return fallback;
}
