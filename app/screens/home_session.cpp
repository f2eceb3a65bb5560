#include "app/screens/home_session.h"

#include "app/core/relay.h"
#include "app/state/session.h"

namespace {

QList<BarMember> members(const Session& s) {
  QList<BarMember> out;
  const std::optional<Room> room = s.roomById(s.roomId);
  if (!room) return out;
  const qint64 me = s.user ? s.user->id : 0;
  for (const User& u : room->members) {
    BarMember m;
    m.id = u.id;
    m.charVersion = u.charVersion;
    m.isMe = u.id == me;
    m.online = m.isMe ? s.connected : u.online.value_or(false);
    m.here = m.isMe;
    m.status = m.isMe ? s.myStatus() : s.statusOf(u.id);
    m.name = m.isMe ? QStringLiteral("나") : u.displayName();
    out << m;
  }
  return out;
}

}  // namespace

RoomBarState home_session::roomBar(const Session& s) {
  RoomBarState st;
  const std::optional<Room> room = s.roomById(s.roomId);
  st.hasRoom = room.has_value();
  st.roomName = room ? room->name : QString();
  st.noRooms = s.rooms.isEmpty();
  for (const Room& r : s.rooms)
    st.anyFloor = st.anyFloor || !messenger(s, r);
  st.members = members(s);
  return st;
}

HeaderState home_session::header(const Session& s) {
  HeaderState h;
  h.status = s.myStatus();
  h.connected = s.connected;
  h.pending = s.relay().pendingCount();
  h.unopenedHere = unopenedHere(s);
  h.unread = s.relay().unreadCount();
  h.incoming = s.friends.incoming.size();
  h.signedIn = s.user.has_value() && !s.booting;
  h.charVersion = s.user ? s.user->charVersion : 0;
  h.update = s.updateInfo.has_value();
  return h;
}

int home_session::unopenedHere(const Session& s) {
  return s.roomId ? s.relay().unopenedCountIn(s.roomId) : 0;
}

qint64 home_session::chatUnread(const Session&) {
  return 0;
}

bool home_session::hasRoom(const Session& s) {
  return s.roomById(s.roomId).has_value();
}

bool home_session::anyoneElse(const Session& s) {
  for (const BarMember& m : members(s))
    if (!m.isMe) return true;
  return false;
}

bool home_session::messenger(const Session&, const Room& room) {
  return room.messenger();
}

void home_session::join(Session&, qint64) {}

void home_session::emote(Session& s, const QString& emote) {
  if (s.user) s.scene().emote(int(s.user->id), emote);
}

QCoro::Task<> home_session::loadNotices(Session&) {
  co_return;
}

QCoro::Task<> home_session::noticesSeen(Session&) {
  co_return;
}
