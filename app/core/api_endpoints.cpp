// Every endpoint of the server's HTTP API: its request and how its answer becomes a record.
#include "app/core/api.h"

using models::field;
using models::ReadError;

namespace {

// Fills the query's place in calls that pass a body but have no query; _send leaves the URL as it
// is for an empty one.
QUrlQuery noQuery() {
  return {};
}

// Starts from an array rather than a default Json, which is null, so an empty list is written as
// [].
Json texts(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list)
    out.push_back(s.toStdString());
  return out;
}

// Shared by login and signup. A "user" that is not an object fails the whole sign-in, so a token
// never reaches the caller without its user. The ReadError leaves _call as an ApiError.
AuthResult authResult(const Json& body) {
  const Json& obj = Api::asObject(body);
  const Json& user = field(obj, "user");
  if (!user.is_object()) throw ReadError("\"user\" is not an object");
  return {models::asStr(field(obj, "token")), User::fromJson(user)};
}

// Makes the parse step for answers that are one record. The lambda captures nothing, because _call
// may run it on the worker thread when the answer is longer than kWorkerBytes; T::fromJson must
// therefore work from its argument alone.
template <class T>
auto record() {
  return [](const Json& body) { return T::fromJson(Api::asObject(body)); };
}

}  // namespace

// ---- sign-in ----

QCoro::Task<AuthResult> Api::login(QString username, QString password) {
  // The "/auth/" prefix matters: _send then attaches no token, and a 401 for a wrong password does
  // not run onUnauthorized.
  const Json body{{"username", username}, {"password", password}};
  return _call(_send("POST", QStringLiteral("/auth/login"), noQuery(), body), authResult);
}

QCoro::Task<AuthResult> Api::signup(QString username, QString password, QString nickname, QString email) {
  const Json body{{"username", username}, {"password", password}, {"nickname", nickname}, {"email", email}};
  return _call(_send("POST", QStringLiteral("/auth/signup"), noQuery(), body), authResult);
}

// ---- the signed-in user and the character ----

QCoro::Task<User> Api::me() {
  // QCoro tasks start when called, so _send has already read the token and handed the request to
  // Qt when this returns; _call adds the wait, the parsing and the turning of failures into
  // ApiError.
  return _call(_send("GET", QStringLiteral("/me")), record<User>());
}

QCoro::Task<User> Api::updateNickname(QString nickname) {
  return _call(_send("PUT", QStringLiteral("/me"), noQuery(), Json{{"nickname", nickname}}), record<User>());
}

QCoro::Task<User> Api::putCharacterStrokes(Json strokes, QString name) {
  Json body{{"strokes", std::move(strokes)}};
  // An empty name leaves the key out instead of sending "name": "".
  if (!name.isEmpty()) body["name"] = name;
  return _call(_send("PUT", QStringLiteral("/me/character"), noQuery(), std::move(body)), record<User>());
}

QCoro::Task<StrokeRecord> Api::myStrokes() {
  return _call(_send("GET", QStringLiteral("/me/character/strokes")), record<StrokeRecord>());
}

QCoro::Task<Notices> Api::notices() {
  return _call(_send("GET", QStringLiteral("/me/notices")), record<Notices>());
}

QCoro::Task<> Api::noticesSeen() {
  // The answer's body is never parsed here: with _callVoid a status in 200..299 is success
  // whatever the body holds.
  return _callVoid(_send("POST", QStringLiteral("/me/notices/seen")));
}

// ---- saved drawings ----

QCoro::Task<DrawList> Api::draws() {
  return _call(_send("GET", QStringLiteral("/me/draws")), [](const Json& body) {
    const Json& obj = asObject(body);
    DrawList out;
    out.items = models::readList<DrawItem>(obj, "items", bounds::kDrawings);
    const Json& max = field(obj, "max");
    // Checked before asInt so that a wrong type is an error and not some number: null gives 10,
    // the same as DrawList's default, 12 gives 12, and the text "12" throws.
    if (!max.is_null() && !max.is_number()) throw ReadError("\"max\" is not a number");
    out.max = max.is_null() ? 10 : models::asInt(max);
    return out;
  });
}

QCoro::Task<DrawItem> Api::drawSave(QByteArray png) {
  // Base64 turns every 3 bytes into 4 characters, and the exchange's deadline counts the encoded
  // size: a 3 MiB picture becomes a 4 MiB body, which adds 128 seconds to the basic 60.
  const Json body{{"image", png.toBase64().toStdString()}, {"name", ""}};
  return _call(_send("POST", QStringLiteral("/me/draws"), noQuery(), body), record<DrawItem>());
}

QCoro::Task<> Api::drawDelete(QString id) {
  QString path;
  // The segment is built before _callVoid is entered, outside its conversion of failures, so a
  // refused id is converted here: ".." leaves as an ApiError like any other failure, and no
  // request is sent. An id such as "a/b" becomes "/me/draws/a%2Fb" and stays one segment.
  try {
    path = QLatin1String("/me/draws/") + api::segment(id);
  } catch (...) {
    throw toError(std::current_exception());
  }
  co_await _callVoid(_send("DELETE", path));
}

// ---- character library ----

QCoro::Task<LibraryPage> Api::library() {
  return _call(_send("GET", QStringLiteral("/me/library")), record<LibraryPage>());
}

QCoro::Task<LibChar> Api::libraryKeep() {
  return _call(_send("POST", QStringLiteral("/me/library")), record<LibChar>());
}

QCoro::Task<LibChar> Api::libraryRename(qint64 id, QString name) {
  // A numeric id cannot hold a slash or dots, so it goes into the path without api::segment.
  return _call(_send("PUT", QStringLiteral("/me/library/%1").arg(id), noQuery(), Json{{"name", name}}),
               record<LibChar>());
}

QCoro::Task<> Api::libraryDelete(qint64 id) {
  return _callVoid(_send("DELETE", QStringLiteral("/me/library/%1").arg(id)));
}

QCoro::Task<StrokeRecord> Api::libraryStrokes(qint64 id) {
  return _call(_send("GET", QStringLiteral("/me/library/%1/strokes").arg(id)), record<StrokeRecord>());
}

QCoro::Task<User> Api::libraryUse(qint64 id) {
  return _call(_send("POST", QStringLiteral("/me/library/%1/use").arg(id)), record<User>());
}

// ---- public gallery ----

QCoro::Task<GalleryPage> Api::gallery(GalleryQuery query) {
  QUrlQuery q;
  // With mine set, the query's own sort, limit and cursor are ignored and "mine=1&limit=10" is
  // sent. Otherwise a default query gives "sort=popular&limit=24", and a cursor is added only when
  // there is one.
  if (query.mine) {
    q.addQueryItem(QStringLiteral("mine"), QStringLiteral("1"));
    q.addQueryItem(QStringLiteral("limit"), QStringLiteral("10"));
  } else {
    q.addQueryItem(QStringLiteral("sort"), query.sort);
    q.addQueryItem(QStringLiteral("limit"), QString::number(query.limit));
    if (!query.cursor.isEmpty()) q.addQueryItem(QStringLiteral("cursor"), query.cursor);
  }
  return _call(_send("GET", QStringLiteral("/gallery"), q), [](const Json& body) {
    const Json& obj = asObject(body);
    GalleryPage page;
    page.items = models::readList<GalleryChar>(obj, "items", bounds::kGalleryPage);
    page.next = models::asStr(field(obj, "next"));
    page.admin = models::asFlag(field(obj, "admin"));
    return page;
  });
}

QCoro::Task<GalleryChar> Api::galleryPublish(QString name) {
  return _call(_send("POST", QStringLiteral("/gallery"), noQuery(), Json{{"name", name}}),
               record<GalleryChar>());
}

QCoro::Task<> Api::galleryDelete(qint64 id) {
  return _callVoid(_send("DELETE", QStringLiteral("/gallery/%1").arg(id)));
}

QCoro::Task<bool> Api::galleryReport(qint64 id) {
  // The result is the answer's "hidden" flag, not whether the report was accepted; a refused
  // report arrives as an ApiError.
  return _call(_send("POST", QStringLiteral("/gallery/%1/report").arg(id)),
               [](const Json& body) { return models::asFlag(field(asObject(body), "hidden")); });
}

QCoro::Task<StrokeRecord> Api::galleryStrokes(qint64 id) {
  return _call(_send("GET", QStringLiteral("/gallery/%1/strokes").arg(id)), record<StrokeRecord>());
}

QCoro::Task<User> Api::galleryUse(qint64 id) {
  return _call(_send("POST", QStringLiteral("/gallery/%1/use").arg(id)), record<User>());
}

// ---- friends and blocks ----

QCoro::Task<FriendsData> Api::friends() {
  return _call(_send("GET", QStringLiteral("/friends")), record<FriendsData>());
}

QCoro::Task<> Api::friendRequest(QString username) {
  return _callVoid(
      _send("POST", QStringLiteral("/friends/request"), noQuery(), Json{{"username", username}}));
}

QCoro::Task<> Api::friendAccept(qint64 id) {
  return _callVoid(_send("POST", QStringLiteral("/friends/%1/accept").arg(id)));
}

QCoro::Task<> Api::friendDelete(qint64 id) {
  return _callVoid(_send("DELETE", QStringLiteral("/friends/%1").arg(id)));
}

QCoro::Task<QList<User>> Api::blocks() {
  return _call(_send("GET", QStringLiteral("/blocks")), [](const Json& body) {
    return models::readList<User>(asObject(body), "blocks", bounds::kPeople);
  });
}

QCoro::Task<> Api::blockAdd(qint64 userId) {
  return _callVoid(_send("POST", QStringLiteral("/blocks"), noQuery(), Json{{"userId", userId}}));
}

QCoro::Task<> Api::blockRemove(qint64 id) {
  return _callVoid(_send("DELETE", QStringLiteral("/blocks/%1").arg(id)));
}

// ---- rooms ----

QCoro::Task<QList<Room>> Api::rooms() {
  return _call(_send("GET", QStringLiteral("/rooms")), [](const Json& body) {
    // This answer is a bare array, unlike the lists wrapped in an object elsewhere, so asObject
    // would refuse it; the check for an array takes its place.
    if (!body.is_array()) throw ReadError("the answer is not a list");
    return models::readRecords<Room>(body, "rooms", bounds::kRooms);
  });
}

QCoro::Task<Room> Api::createRoom(QString name, QList<qint64> memberIds) {
  // A new room is always created as "character"; another kind takes a later setRoomKind.
  const Json body{{"name", name}, {"memberIds", models::idsJson(memberIds)}, {"kind", "character"}};
  return _call(_send("POST", QStringLiteral("/rooms"), noQuery(), body), record<Room>());
}

QCoro::Task<Room> Api::setRoomKind(qint64 id, RoomKind kind) {
  // Json reads this pointer up to its terminating zero, so the text kinds::wire gives must be
  // zero-terminated.
  const Json body{{"kind", kinds::wire(kind).data()}};
  return _call(_send("PUT", QStringLiteral("/rooms/%1").arg(id), noQuery(), body), record<Room>());
}

QCoro::Task<InviteResult> Api::invite(qint64 id, QList<qint64> userIds, QStringList usernames) {
  // Starts as an object so that two empty lists still send {} and not null. Only lists with
  // entries are named: ids [5] and no usernames give {"userIds":[5]}.
  Json body = Json::object();
  if (!userIds.isEmpty()) body["userIds"] = models::idsJson(userIds);
  if (!usernames.isEmpty()) body["usernames"] = texts(usernames);
  return _call(_send("POST", QStringLiteral("/rooms/%1/invite").arg(id), noQuery(), std::move(body)),
               [](const Json& body) {
                 // The room's fields and "pending" sit side by side in one object, so the same
                 // object is read twice.
                 const Json& obj = asObject(body);
                 return InviteResult{Room::fromJson(obj),
                                     models::readList<User>(obj, "pending", bounds::kRoomMembers)};
               });
}

QCoro::Task<> Api::leaveRoom(qint64 id) {
  return _callVoid(_send("POST", QStringLiteral("/rooms/%1/leave").arg(id)));
}

// ---- reports, live share, history, problem reports ----

QCoro::Task<> Api::report(ReportArgs args) {
  // These three keys are always sent, even a userId left at 0; note and conv go only when filled
  // in.
  Json body{{"userId", args.userId}, {"reason", args.reason}, {"kind", args.kind}};
  if (!args.note.isEmpty()) body["note"] = args.note;
  if (!args.conv.isEmpty()) body["conv"] = args.conv;
  return _callVoid(_send("POST", QStringLiteral("/reports"), noQuery(), std::move(body)));
}

QCoro::Task<QList<Json>> Api::iceServers() {
  return _call(_send("GET", QStringLiteral("/rtc/ice")), [](const Json& body) {
    // Gives readList the fromJson it asks of a record type, so each entry passes through as raw
    // JSON, its fields unread. It copies the entry, because the parsed answer is gone once _call
    // ends.
    struct Raw {
      Json value;
      static Raw fromJson(const Json& j) { return {j}; }
    };
    QList<Json> out;
    for (Raw& r : models::readList<Raw>(asObject(body), "iceServers", bounds::kIceServers))
      out.append(std::move(r.value));
    return out;
  });
}

QCoro::Task<SyncPage> Api::sync(qint64 since) {
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("since"), QString::number(since));
  // Fixed for every call; the caller chooses only since.
  q.addQueryItem(QStringLiteral("limit"), QStringLiteral("200"));
  return _call(_send("GET", QStringLiteral("/sync"), q), record<SyncPage>());
}

QCoro::Task<> Api::shipLog(Json body) {
  // Text in the body that is not valid UTF-8 does not make the sending fail: _send writes
  // replacement characters for it.
  return _callVoid(_send("POST", QStringLiteral("/desk/log"), noQuery(), std::move(body)));
}

QCoro::Task<> Api::shipShot(Json body) {
  return _callVoid(_send("POST", QStringLiteral("/desk/shot"), noQuery(), std::move(body)));
}
