// What the two share services need of the session above them: the room, the socket, the wire and the
// toast. The session hands itself in through this when it is made; until then the services stay idle.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "app/core/json.h"
#include "app/core/kinds.h"

class Clock;
class Timers;

class ShareLink {
 public:
  virtual ~ShareLink() = default;

  virtual Clock& clock() = 0;
  virtual Timers& timers() = 0;

  // The signed-in user, 0 for none.
  virtual qint64 myId() const = 0;
  // The room on the floor, 0 for none.
  virtual qint64 roomId() const = 0;
  // The room is in the room list.
  virtual bool roomListed(qint64 room) const = 0;
  virtual bool isMessengerRoom(qint64 room) const = 0;
  virtual bool socketOpen() const = 0;
  virtual void toast(const QString& text) = 0;

  // Someone may watch the own live share of that room: a current member of it, and not blocked.
  virtual bool mayWatch(qint64 uid, qint64 room) const = 0;
  // Reads the blocked users again; failures keep what was known.
  virtual QCoro::Task<> refreshBlocks() = 0;
  // The server's ICE list; throws on failure.
  virtual QCoro::Task<QList<Json>> iceServers() = 0;

  // The wire: each answers whether an open socket took the message.
  virtual bool shareState(bool on, bool live) = 0;
  virtual bool sendRtc(qint64 to, RtcKind kind, std::optional<QString> sdp, std::optional<Json> cand) = 0;
  virtual bool sendFrame(const QByteArray& jpeg, int w, int h, qint64 seq) = 0;
  // The own region picture on the own character, and its end.
  virtual void localShareFrame(const QByteArray& jpeg, int w, int h, qint64 seq) = 0;
  virtual void localShareOff() = 0;
};
