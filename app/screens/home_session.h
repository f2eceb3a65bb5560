// What the home screen reads and asks of the session, in one place: the session's room, member, emote and
// notice calls behind the plain states the home screen's parts show.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include "app/core/models.h"
#include "app/screens/home_header.h"
#include "app/screens/home_room_bar.h"

class Session;

namespace home_session {

RoomBarState roomBar(const Session& s);
HeaderState header(const Session& s);
// Unopened items in the room on the floor.
int unopenedHere(const Session& s);
qint64 chatUnread(const Session& s);
bool hasRoom(const Session& s);
// A member of the room on the floor other than the user.
bool anyoneElse(const Session& s);
bool messenger(const Session& s, const Room& room);
void join(Session& s, qint64 room);
void emote(Session& s, Emote emote);
QCoro::Task<> loadNotices(Session& s);
QCoro::Task<> noticesSeen(Session& s);

}  // namespace home_session
