/*
 * Turns the session into the plain states the home page shows, and passes its few requests the
 * other way. Nothing is cached: each call reads the session as it is, so the page must ask again
 * after a change.
 */
#include "app/screens/home_session.h"

#include "app/core/launch.h"
#include "app/core/relay.h"
#include "app/state/session.h"

RoomBarState home_session::roomBar(const Session& s) {
  RoomBarState st;
  const std::optional<Room> room = s.roomById(s.roomId());
  st.hasRoom = room.has_value();
  st.roomName = room ? room->name : QString();
  st.noRooms = s.rooms().isEmpty();
  st.anyFloor = !s.floorRooms().isEmpty();
  // The two flags above are set before this return so that a user with no rooms can be told from
  // one with rooms but none chosen: two rooms and no current one give noRooms false and an empty
  // member list.
  if (!room) return st;
  for (const MemberView& m : s.members()) {
    BarMember b;
    b.id = m.user.id;
    b.charVersion = m.user.charVersion;
    b.online = m.online;
    b.here = m.here;
    b.isMe = m.isMe;
    b.status = m.status;
    b.name = m.isMe ? QStringLiteral("나") : m.user.displayName();
    st.members << b;
  }
  return st;
}

HeaderState home_session::header(const Session& s) {
  HeaderState h;
  h.status = s.myStatus();
  h.connected = s.connected();
  h.pending = s.relay().pendingCount();
  h.unopenedHere = unopenedHere(s);
  h.unread = s.relay().unreadCount();
  h.incoming = s.friends().incoming.size();
  // The same condition by which the page leaves its spinner.
  h.signedIn = s.user().has_value() && !s.booting();
  h.charVersion = s.user() ? s.user()->charVersion : 0;
  h.update = s.updateInfo().has_value();
  return h;
}

int home_session::unopenedHere(const Session& s) {
  // A room id of 0 means no room, and the relay is not asked.
  return s.roomId() ? s.relay().unopenedCountIn(s.roomId()) : 0;
}

qint64 home_session::chatUnread(const Session& s) {
  return s.chatUnread();
}

bool home_session::hasRoom(const Session& s) {
  return s.roomById(s.roomId()).has_value();
}

bool home_session::anyoneElse(const Session& s) {
  for (const MemberView& m : s.members())
    if (!m.isMe) return true;
  return false;
}

bool home_session::messenger(const Session& s, const Room& room) {
  return s.isMessengerRoom(room.id);
}

void home_session::join(Session& s, qint64 room) {
  launch(s.joinRoom(room), QStringLiteral("[app] 방 들어가기"));
}

void home_session::emote(Session& s, Emote emote) {
  s.emote(emote);
}

QCoro::Task<> home_session::loadNotices(Session& s) {
  co_await s.loadNotices();
}

QCoro::Task<> home_session::noticesSeen(Session& s) {
  co_await s.noticesSeen();
}
