// The session as the share services see it (internal to the session).
#pragma once

#include "app/services/share_link.h"
#include "app/state/session.h"

// Hands the calls of the share services on to one Session and holds nothing but the reference to
// it. Being nested in Session, it may use that class's private members.
class Session::ShareGlue final : public ShareLink {
 public:
  explicit ShareGlue(Session& s) : _s(s) {}

  Clock& clock() override { return _s._clock; }
  Timers& timers() override { return _s._timers; }
  qint64 myId() const override;
  qint64 roomId() const override { return _s.roomId(); }
  // The test for a positive id comes first, so 0 or a negative id is answered false without a
  // lookup.
  bool roomListed(qint64 room) const override { return room > 0 && _s.roomById(room).has_value(); }
  bool isMessengerRoom(qint64 room) const override { return _s.isMessengerRoom(room); }
  bool socketOpen() const override { return _s.socketOpen(); }
  void toast(const QString& text) override { _s.toast(text); }
  bool mayWatch(qint64 uid, qint64 room) const override;
  QCoro::Task<> refreshBlocks() override;
  QCoro::Task<QList<Json>> iceServers() override;
  bool shareState(bool on, bool live) override { return _s.shareState(on, live); }
  bool sendRtc(qint64 to, RtcKind kind, std::optional<QString> sdp, std::optional<Json> cand) override {
    // sdp and cand arrive by value and are moved on, so they must not be read here after this
    // call.
    return _s.sendRtc(to, kind, std::move(sdp), std::move(cand));
  }
  bool sendFrame(const QByteArray& jpeg, int w, int h, qint64 seq) override {
    return _s.sendFrame(jpeg, w, h, seq);
  }
  void localShareFrame(const QByteArray& jpeg, int w, int h, qint64 seq) override {
    _s.localShareFrame(jpeg, w, h, seq);
  }
  void localShareOff() override { _s.localShareOff(); }

 private:
  // A reference, not an owner: the Session must outlive this object.
  Session& _s;
};
