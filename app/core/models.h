// The records in which the server's data reaches the app, with their lenient readers.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "app/core/bounds.h"
#include "app/core/envelope.h"
#include "app/core/json.h"
#include "app/core/kinds.h"

class Clock;

namespace models {

// A read that cannot go on: a list where an object belongs, a number where a text must be.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A record that cannot be read on its own while the answer around it can: its id or another number is
// beyond what a 64-bit integer or a real holds. A record list leaves it out and keeps the rest; it is
// never read as 0, which could be another record's id.
class UnreadableRecord : public ReadError {
 public:
  using ReadError::ReadError;
};

// Integer rule: integers unchanged, reals truncated toward zero, anything else through its text
// form as a whole decimal (surrounding blanks allowed); 0 when that fails or the value is null.
qint64 asInt(const Json& value);
// Text rule: "" for null, the text itself, else the value's text form (numbers as digits,
// objects and lists as compact JSON).
QString asStr(const Json& value);
// The text rule for a text from outside that is held: its first graphemes, as text_bound::cut keeps
// them, decoding no more of a long text than that reads.
QString boundedStr(const Json& value, qsizetype graphemes);
// The integer rule for a record's own fields: as asInt, but a number (or a text of digits) beyond the
// 64-bit range, or an infinite one, fails as UnreadableRecord.
qint64 recordInt(const Json& value, std::string_view key);
// Real rule: numbers as they are, anything else parsed from its text form; 0 on failure (an infinite
// number included).
double asReal(const Json& value);
// Flag rule: true only for the JSON boolean true.
bool asFlag(const Json& value);

// The value under key, or null when it is absent or obj is not an object.
const Json& field(const Json& obj, std::string_view key);

// What one answer or message left out, said in the log when its outermost reader returns: the records
// lists left out as one line with their count, and the lists cut at their bound as another. Every
// record reader holds one while it reads, so a reader within another adds to the outer one's lines.
class ReadNotes {
 public:
  ReadNotes();
  ~ReadNotes();
  ReadNotes(const ReadNotes&) = delete;
  ReadNotes& operator=(const ReadNotes&) = delete;
};

// Notes a record a list left out.
void skipped(std::string_view key, const UnreadableRecord& why);
// Notes a list of `total` elements of which only the first `kept` were read.
void cut(std::string_view key, size_t total, qsizetype kept);

// Record list rule, over the elements of a JSON list: anything but a list of objects fails; an element
// that is an UnreadableRecord is left out. Only the first `bound` elements are read (bounds.h): the rest
// is cut and noted.
template <class T>
QList<T> readRecords(const Json& list, std::string_view key, qsizetype bound) {
  ReadNotes notes;
  if (!list.is_array()) throw ReadError("\"" + std::string(key) + "\" is not a list");
  QList<T> out;
  out.reserve(std::min(qsizetype(list.size()), bound));
  qsizetype read = 0;
  for (const Json& e : list) {
    if (read++ == bound) {
      cut(key, list.size(), bound);
      break;
    }
    if (!e.is_object()) throw ReadError("\"" + std::string(key) + "\" holds a non-object");
    try {
      out.append(T::fromJson(e));
    } catch (const UnreadableRecord& why) {
      skipped(key, why);
    }
  }
  return out;
}

// The record list under key: absent or null is empty, else as readRecords.
template <class T>
QList<T> readList(const Json& obj, std::string_view key, qsizetype bound) {
  const Json& v = field(obj, key);
  if (v.is_null()) return {};
  return readRecords<T>(v, key, bound);
}

// Integer list rule: as a record list, each element by the integer rule, the first `bound` of them.
QList<qint64> readIntList(const Json& obj, std::string_view key, qsizetype bound = bounds::kUserIds);
// The first `bound` elements of a JSON list by the integer rule (user ids, unless said otherwise);
// anything but a list gives an empty list.
QList<qint64> asIntList(const Json& value, qsizetype bound = bounds::kUserIds, std::string_view key = "ids");

// User ids (any range of integers) as a JSON list.
template <class Ids>
Json idsJson(const Ids& ids) {
  Json a = Json::array();
  for (qint64 id : ids)
    a.push_back(id);
  return a;
}

// Unicode code points in a text: a surrogate pair counts once.
qsizetype codePoints(const QString& text);

QString statusName(Status status);
QString statusDesc(Status status);
// The Korean object phrase of an item kind ("쪽지를", "그림을", ...).
QString kindObj(ItemKind kind);
// The label of a room's kind: "💬 메신저" or "🎈 캐릭터".
QString roomKindTag(RoomKind kind);

}  // namespace models

// Statuses travel as texts: "online", "away", "busy", "dnd", "invisible"; any other reads as online.
struct UserStatus {
  static Status norm(const QString& status);
  static Status norm(const Json& status);
  static bool hasUntil(Status status);
  // Online once until (Unix s) has come, else the status.
  static Status effective(Status status, qint64 until, qint64 nowSec);
  static Status effective(Status status, qint64 until, const Clock& clock);
};

struct UserRef {
  qint64 id = 0;
  QString nickname;

  static UserRef fromJson(const Json& j);
  // The nickname, else as User::shownName reads a missing name.
  QString displayName() const;
  bool operator==(const UserRef&) const = default;
};

struct User {
  qint64 id = 0;
  QString username;
  QString nickname;
  qint64 charVersion = 0;
  std::optional<bool> online;
  qint64 charSource = 0;
  QString charName;
  std::optional<UserRef> charBy;
  Status status = Status::online;
  qint64 statusUntil = 0;  // Unix s, 0 when none
  WireKind<CharProv> charProv;

  static User fromJson(const Json& j);
  // A user the app knows only by id.
  static User known(qint64 id);
  Json toJson() const;

  // The name a person is shown by: the nickname, else the user name, else as shownName reads none.
  QString displayName() const;
  // The one way a person's name is shown wherever only a name is known: that name, else "친구".
  static QString shownName(const QString& name);
  User withStatus(Status status, qint64 until) const;
  bool operator==(const User&) const = default;
};

struct Room {
  qint64 id = 0;
  QString name;
  qint64 ownerId = 0;
  RoomKind kind = RoomKind::character;
  QList<User> members;
  qint64 createdAt = 0;

  static Room fromJson(const Json& j);
  // The first member with that id, or null; no copy. The pointer lives while the list is unchanged.
  const User* findMember(qint64 id) const;
  std::optional<User> member(qint64 id) const;
  // Each member by id (the first entry of an id), for many look-ups in one go; the pointers live while
  // the list is unchanged.
  QHash<qint64, const User*> membersById() const;
  bool messenger() const { return kind == RoomKind::messenger; }
};

// One entry of a room's presence list.
struct Member {
  qint64 id = 0;
  bool online = false;
  bool here = false;
  Status status = Status::online;
  qint64 statusUntil = 0;

  static Member fromJson(const Json& j);
};

// The failure of a server call; only the API client makes these.
struct ApiError : std::exception {
  int status = 0;  // HTTP status, 0 when no answer came
  QString code;
  QString message;                       // the Korean sentence the user sees
  ErrorCode known = ErrorCode::unknown;  // code as this app knows it, read with it

  ApiError() = default;
  ApiError(int status, QString code, QString message);
  QString text() const;
  const char* what() const noexcept override;

 private:
  std::string _what;
};

struct FriendsData {
  QList<User> friends;
  QList<User> incoming;
  QList<User> outgoing;

  static FriendsData fromJson(const Json& j);
};

struct ServerWarning {
  QString text;
  static ServerWarning fromJson(const Json& j);
  bool operator==(const ServerWarning&) const = default;
};

struct Notices {
  bool storeNotice = false;
  QString storeNoticeText;
  qint64 retentionDays = 90;
  QList<ServerWarning> warnings;

  static Notices fromJson(const Json& j);
};

struct QuotaNotice {
  double usedMB = 0;
  double limitMB = 0;
  qint64 evicted = 0;

  static QuotaNotice fromJson(const Json& j);
};

struct LibChar {
  qint64 id = 0;
  QString name;
  WireKind<CharProv> prov;
  QString src;
  qint64 charVersion = 0;
  qint64 createdAt = 0;
  bool hasStrokes = false;
  bool isCurrent = false;

  static LibChar fromJson(const Json& j);
  QString label() const;
};

struct LibraryPage {
  QList<LibChar> items;
  qint64 max = 30;

  static LibraryPage fromJson(const Json& j);
};

struct GalleryChar {
  qint64 id = 0;
  QString name;
  UserRef creator;
  qint64 uses = 0;
  bool mine = false;
  bool hidden = false;
  bool hasStrokes = false;

  static GalleryChar fromJson(const Json& j);
};

struct GalleryPage {
  QList<GalleryChar> items;
  QString next;  // cursor of the following page, "" when none
  bool admin = false;
};

struct DrawItem {
  QString id;
  static DrawItem fromJson(const Json& j);
};

// A per-frame statistic inside a stroke record; only its types are checked.
struct StrokeInfo {
  static StrokeInfo fromJson(const Json& j);
};

struct StrokeRecord {
  Json frames = Json::object();  // frame name to that frame's record, untouched
  static StrokeRecord fromJson(const Json& j);
};

struct SyncItem {
  QString id;
  WireKind<ItemKind> kind;
  QString paper;
  QString text;
  qint64 room = 0;
  qint64 from = 0;
  qint64 to = 0;
  qint64 createdAt = 0;  // Unix s
  qint64 at = 0;         // Unix s
  QList<qint64> tos;
  std::optional<Envelope> env;
  bool hasImage = false;
  bool opened = false;
  bool mine = false;

  static SyncItem fromJson(const Json& j);
};

struct SyncChat {
  QString id;
  QString conv;
  qint64 from = 0;
  QString text;
  qint64 ts = 0;  // Unix ms
  bool read = false;
  bool mine = false;

  static SyncChat fromJson(const Json& j);
};

struct SyncPage {
  qint64 now = 0;
  qint64 next = 0;
  bool more = false;
  QList<SyncChat> chats;
  QList<SyncItem> items;
  double usedMB = 0;
  double limitMB = 0;
  bool storing = true;

  static SyncPage fromJson(const Json& j);
};

// The item of the WebSocket messages "item" and "fly".
struct RelayItem {
  QString id;
  qint64 room = 0;
  WireKind<ItemKind> kind;
  qint64 from = 0;
  qint64 to = 0;
  QString paper;
  qint64 createdAt = 0;  // Unix s
  QString text;
  QString image;  // base64, "" when none
  QString audio;  // base64, "" when none
  QString mime;
  qint64 dur = 0;  // ms
  QList<qint64> tos;
  std::optional<Envelope> env;

  static RelayItem fromJson(const Json& j);
};
