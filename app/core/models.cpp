/*
 * Turns the server's JSON into the app's records, lenient about how a value is written but strict
 * about numbers that do not fit. Readers fetch values through field() and convert them by shared
 * rules, clamping times, counts and names to fixed bounds. A plain ReadError ends the whole read,
 * while the list readers catch UnreadableRecord and drop just that element. Dropped and cut
 * elements are tallied per thread and logged when the outermost ReadNotes is destroyed. The
 * remaining functions give display texts and look up statuses and room members.
 */
#include "app/core/models.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "app/core/applog.h"
#include "app/core/bidi.h"
#include "app/core/clock.h"
#include "app/core/text_bound.h"

namespace models {
namespace {

// field() returns a reference to this for a missing key, so it has to outlive the call; a local
// null would dangle.
const Json kNull;

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// The text form of any JSON value, as the text rule defines it.
std::string textForm(const Json& v) {
  if (v.is_string()) return v.get_ref<const std::string&>();
  if (v.is_null()) return {};
  // Compact output; the replace handler puts a substitute character in place of invalid UTF-8,
  // where the default handler would throw.
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// A whole decimal integer with an optional sign; 0 on anything else, none on overflow.
std::optional<qint64> parseInt(std::string_view s) {
  s = trimmed(s);
  // std::from_chars takes a minus sign but no plus, so the plus is removed first: " +42 " gives
  // 42.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || (s.front() == '-' && s.size() == 1)) return 0;
  qint64 out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // On overflow from_chars still moves end past the digits. Twenty nines therefore give none,
  // while twenty nines followed by "x" are not a whole integer and give 0, as "12.5" does.
  if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) return std::nullopt;
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return out;
}

std::optional<qint64> truncToInt(double d) {
  // Outside the 64-bit range (or NaN) there is no integer to truncate to; 2^63 is the first double past it.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
  return static_cast<qint64>(d);
}

// The integer rule; none for a value that holds an integer the 64 bits cannot.
std::optional<qint64> readInt(const Json& v) {
  // is_number_integer() is also true for unsigned values, which need the separate range test
  // below: 9223372036854775808 would turn negative if it were simply converted.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<qint64>();
  if (v.is_number_unsigned()) {
    auto u = v.get<quint64>();
    if (u > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(u);
  }
  if (v.is_number_float()) return truncToInt(v.get<double>());
  if (v.is_null()) return 0;
  // Texts, booleans, lists and objects end up here. "17" gives 17, while true becomes the text
  // "true" and gives 0.
  return parseInt(textForm(v));
}

}  // namespace

// The result refers into obj or to kNull, so it must not be used after obj is changed or
// destroyed.
const Json& field(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

qint64 asInt(const Json& v) {
  // An integer that does not fit becomes 0 here and cannot be told from a real 0; recordInt()
  // throws for it instead.
  return readInt(v).value_or(0);
}

qint64 recordInt(const Json& v, std::string_view key) {
  if (const std::optional<qint64> n = readInt(v)) return *n;
  throw UnreadableRecord("\"" + std::string(key) + "\" is beyond 64 bits");
}

namespace {

// What the readers of one answer or message on this thread left out so far.
struct Left {
  int depth = 0;  // readers open
  qsizetype skipped = 0;
  QString firstSkipped;
  qsizetype cut = 0;
  QString firstCut;
};
// Being per thread, the tally needs no lock, and readers on different threads do not mix their
// notes.
thread_local Left left;

QString keyText(std::string_view key) {
  return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// One line for all of a kind, as the socket says refused frames.
void say(const QString& first, qsizetype count) {
  if (count == 0) return;
  AppLog::e(count > 1 ? first + QStringLiteral(" (+%1 more)").arg(count - 1) : first);
}

}  // namespace

ReadNotes::ReadNotes() {
  ++left.depth;
}

ReadNotes::~ReadNotes() {
  // An inner reader only lowers the depth. As this is a destructor, the notes are also logged when
  // a reader leaves by an exception.
  if (--left.depth > 0) return;
  // The tally is reset before anything is logged, so the next answer on this thread starts from
  // zero.
  const Left done = std::exchange(left, {});
  say(done.firstSkipped, done.skipped);
  say(done.firstCut, done.cut);
}

void skipped(std::string_view key, const UnreadableRecord& why) {
  // Only the first skipped record is described; later ones just raise the count. Three skipped
  // records log the first one's text followed by " (+2 more)".
  if (left.skipped++ == 0)
    left.firstSkipped =
        QStringLiteral("[api] \"%1\"의 한 항목 건너뜀: %2").arg(keyText(key), QString::fromUtf8(why.what()));
  // With no reader open, no ReadNotes destructor will come to log this, so it is logged at once
  // and the tally cleared.
  if (left.depth == 0) say(std::exchange(left, {}).firstSkipped, 1);
}

void cut(std::string_view key, size_t total, qsizetype kept) {
  if (left.cut++ == 0)
    left.firstCut =
        QStringLiteral("[api] \"%1\" 목록 %2개 중 앞의 %3개만 읽음").arg(keyText(key)).arg(total).arg(kept);
  if (left.depth == 0) say(std::exchange(left, {}).firstCut, 1);
}

QString asStr(const Json& v) {
  return qs(textForm(v));
}

QString boundedStr(const Json& v, qsizetype graphemes) {
  if (v.is_string()) return text_bound::cutUtf8(v.get_ref<const std::string&>(), graphemes);
  return text_bound::cut(asStr(v), graphemes);
}

double asReal(const Json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? d : 0;
  }
  if (v.is_null()) return 0;
  std::string s(trimmed(textForm(v)));
  if (s.empty()) return 0;
  bool ok = false;
  double d = QString::fromStdString(s).toDouble(&ok);
  return ok && std::isfinite(d) ? d : 0;
}

bool asFlag(const Json& v) {
  return v.is_boolean() && v.get<bool>();
}

QList<qint64> readIntList(const Json& obj, std::string_view key, qsizetype bound) {
  const Json& v = field(obj, key);
  // asIntList() reads a non-list as empty, so a wrong type has to be refused before the call; null
  // passes and gives an empty list.
  if (!v.is_null() && !v.is_array()) throw ReadError("\"" + std::string(key) + "\" is not a list");
  return asIntList(v, bound, key);
}

QList<qint64> asIntList(const Json& v, qsizetype bound, std::string_view key) {
  QList<qint64> out;
  if (!v.is_array()) return out;
  ReadNotes notes;
  out.reserve(std::min(qsizetype(v.size()), bound));
  for (const Json& e : v) {
    // The test comes before the append, so a list of exactly bound elements is not reported as
    // cut. With a bound of 3 and 5 elements, the fourth one triggers cut() with total 5 and kept
    // 3.
    if (out.size() == bound) {
      cut(key, v.size(), bound);
      break;
    }
    out.append(asInt(e));
  }
  return out;
}

namespace {
// The ids under key, and none of them beyond 64 bits.
QList<qint64> recordIntList(const Json& obj, std::string_view key, qsizetype bound) {
  // readIntList() has already turned an id beyond 64 bits into 0, which could pass for another id.
  // The second pass runs the same elements through recordInt(), which throws for such an id and so
  // fails the record that holds the list.
  const QList<qint64> ids = readIntList(obj, key, bound);
  qsizetype n = 0;
  for (const Json& e : field(obj, key)) {
    // Stops where the first pass did: an oversized id after the bound was not kept and does not
    // matter.
    if (n++ == ids.size()) break;
    (void)recordInt(e, key);
  }
  return ids;
}
}  // namespace

qsizetype codePoints(const QString& text) {
  qsizetype n = 0;
  // The inner step passes over the low half of a pair, so "a" followed by an emoji outside the
  // basic plane has size 3 and counts 2. A lone surrogate counts as one.
  for (qsizetype i = 0; i < text.size(); ++i, ++n)
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
  return n;
}

QString statusName(Status status) {
  switch (status) {
    // Online leaves the switch for the final return, which also answers for a value outside the
    // enumeration. Without a default label, compilers can warn when a new status is not handled.
    case Status::online:
      break;
    case Status::away:
      return QStringLiteral("자리 비움");
    case Status::busy:
      return QStringLiteral("바쁨");
    case Status::dnd:
      return QStringLiteral("방해 금지");
    case Status::invisible:
      return QStringLiteral("숨김");
  }
  return QStringLiteral("온라인");
}

QString statusDesc(Status status) {
  switch (status) {
    case Status::online:
      break;
    case Status::away:
      return QStringLiteral("10분 동안 아무 조작이 없으면 저절로 켜져요");
    case Status::busy:
      return QStringLiteral("표시만 해요 — 채팅·던진 것은 그대로 받아요");
    case Status::dnd:
      return QStringLiteral("받는 것도 멈춰요. 끄면 그동안 온 게 한꺼번에 도착해요");
    case Status::invisible:
      return QStringLiteral("친구에게 접속 표시와 캐릭터가 안 보여요 (계정 전체)");
  }
  return QStringLiteral("그냥 있어요");
}

QString kindObj(ItemKind kind) {
  switch (kind) {
    case ItemKind::drawing:
      return QStringLiteral("그림") + QStringLiteral("을");
    // The Korean object particle depends on the word's last sound: 을 after a final consonant, as
    // here, and 를 after a vowel, as in 쪽지를.
    case ItemKind::photo:
      return QStringLiteral("사진") + QStringLiteral("을");
    case ItemKind::voice:
      return QStringLiteral("음성 쪽지를");
    case ItemKind::note:
    case ItemKind::unknown:
      break;
  }
  return QStringLiteral("쪽지를");
}

}  // namespace models

using models::field;
using models::ReadError;

namespace {
// Throws UnreadableRecord for a number beyond 64 bits, so the helpers built on it fail before they
// clamp. A number that fits 64 bits but not the field's range is clamped instead.
qint64 intAt(const Json& obj, std::string_view key) {
  return models::recordInt(field(obj, key), key);
}
QString strAt(const Json& obj, std::string_view key) {
  return models::asStr(field(obj, key));
}
// A name as it is held, however long it came.
QString nameAt(const Json& obj, std::string_view key) {
  return models::boundedStr(field(obj, key), bounds::kNameGraphemes);
}
// One of the server's sentences as it is held.
QString sentenceAt(const Json& obj, std::string_view key) {
  return models::boundedStr(field(obj, key), bounds::kSentenceGraphemes);
}
// A time from outside as it is held: within 1970 to 9999.
qint64 secAt(const Json& obj, std::string_view key) {
  return bounds::clampSec(intAt(obj, key));
}
qint64 msAt(const Json& obj, std::string_view key) {
  return bounds::clampMs(intAt(obj, key));
}
qint64 countAt(const Json& obj, std::string_view key, qint64 max = bounds::kCountMax) {
  return bounds::clampCount(intAt(obj, key), max);
}
double realAt(const Json& obj, std::string_view key) {
  const Json& v = field(obj, key);
  // asReal() would turn an infinite number into 0, so it has to be caught before that call.
  if (v.is_number() && !std::isfinite(v.get<double>()))
    throw models::UnreadableRecord("\"" + std::string(key) + "\" is beyond a real");
  return models::asReal(v);
}
bool flagAt(const Json& obj, std::string_view key) {
  return models::asFlag(field(obj, key));
}

std::optional<Envelope> noteEnvelope(const Json& j, ItemKind kind) {
  // An "env" sent with another kind of item is ignored, not even checked.
  if (kind != ItemKind::note) return std::nullopt;
  return Envelope::fromJson(field(j, "env"));
}

void requireTextOrAbsent(const Json& obj, std::string_view key) {
  const Json& v = field(obj, key);
  // This is a plain ReadError, which the list readers do not catch: one wrong type fails the whole
  // list, not just the record.
  if (!v.is_null() && !v.is_string()) throw ReadError("\"" + std::string(key) + "\" is not a text");
}

void requireNumberOrAbsent(const Json& obj, std::string_view key) {
  const Json& v = field(obj, key);
  if (!v.is_null() && !v.is_number()) throw ReadError("\"" + std::string(key) + "\" is not a number");
}

}  // namespace

// ---- room kinds, UserStatus ----

QString models::roomKindTag(RoomKind kind) {
  return kind == RoomKind::messenger ? QStringLiteral("💬 메신저") : QStringLiteral("🎈 캐릭터");
}

Status UserStatus::norm(const QString& status) {
  return kinds::status(status);
}
Status UserStatus::norm(const Json& status) {
  // A status that is not a text is passed on as an empty one, not as its digits or JSON form.
  return norm(status.is_string() ? models::asStr(status) : QString());
}
bool UserStatus::hasUntil(Status status) {
  return status == Status::busy || status == Status::dnd;
}
Status UserStatus::effective(Status status, qint64 until, qint64 nowSec) {
  // The end itself already counts as over: with until 1000, the status holds at 999 and is online
  // at 1000. An until of 0 or less means no end.
  return until > 0 && nowSec >= until ? Status::online : status;
}
Status UserStatus::effective(Status status, qint64 until, const Clock& clock) {
  // Most statuses carry no end, and the clock is read for every member of every presence list.
  return until > 0 ? effective(status, until, clock.nowSec()) : status;
}

// ---- records ----

UserRef UserRef::fromJson(const Json& j) {
  const models::ReadNotes notes;
  return UserRef{intAt(j, "id"), nameAt(j, "nickname")};
}

QString UserRef::displayName() const {
  return User::shownName(nickname);
}

User User::fromJson(const Json& j) {
  const models::ReadNotes notes;
  User u;
  u.id = intAt(j, "id");
  u.username = nameAt(j, "username");
  u.nickname = nameAt(j, "nickname");
  u.charVersion = countAt(j, "charVersion", bounds::kVersionMax);
  const Json& online = field(j, "online");
  // Stays unset unless a boolean came, so "not told" remains distinct from offline.
  if (online.is_boolean()) u.online = online.get<bool>();
  u.charSource = intAt(j, "charSource");
  u.charName = nameAt(j, "charName");
  const Json& by = field(j, "charBy");
  // The nested reader throws too: a charBy id beyond 64 bits makes this whole user unreadable.
  if (by.is_object()) u.charBy = UserRef::fromJson(by);
  u.status = UserStatus::norm(field(j, "status"));
  u.statusUntil = secAt(j, "statusUntil");
  u.charProv = kinds::charProv(strAt(j, "charProv"));
  return u;
}

QString User::displayName() const {
  return shownName(nickname.isEmpty() ? username : nickname);
}

QString User::shownName(const QString& name) {
  return name.isEmpty() ? QStringLiteral("친구") : name;
}

User User::known(qint64 id) {
  User u;
  u.id = id;
  return u;
}

Json User::toJson() const {
  Json j;
  j["id"] = id;
  j["username"] = username;
  j["nickname"] = nickname;
  j["charVersion"] = charVersion;
  // Unset values are left out, not written as false or empty, so fromJson() finds them absent and
  // leaves them unset again.
  if (online) j["online"] = *online;
  j["charSource"] = charSource;
  if (!charName.isEmpty()) j["charName"] = charName;
  if (charBy) j["charBy"] = Json{{"id", charBy->id}, {"nickname", charBy->nickname}};
  j["status"] = QString(kinds::wire(status));
  if (statusUntil > 0) j["statusUntil"] = statusUntil;
  return j;
}

User User::withStatus(Status newStatus, qint64 until) const {
  User u = *this;
  u.status = newStatus;
  u.statusUntil = until;
  return u;
}

Room Room::fromJson(const Json& j) {
  const models::ReadNotes notes;
  Room r;
  r.id = intAt(j, "id");
  r.name = nameAt(j, "name");
  r.ownerId = intAt(j, "ownerId");
  // strAt() turns a number into its digits, so without this check a wrong type would pass as just
  // another kind text.
  requireTextOrAbsent(j, "kind");
  r.kind = kinds::roomKind(strAt(j, "kind"));
  r.members = models::readList<User>(j, "members", bounds::kRoomMembers);
  r.createdAt = secAt(j, "createdAt");
  return r;
}

const User* Room::findMember(qint64 userId) const {
  // Ids are not checked for duplicates when read, so the first match decides; membersById()
  // follows the same rule.
  for (const User& u : members)
    if (u.id == userId) return &u;
  return nullptr;
}

std::optional<User> Room::member(qint64 userId) const {
  if (const User* u = findMember(userId)) return *u;
  return std::nullopt;
}

// insert() replaces the value already held for an id. For members 7 (A), 3, 7 (B) the walk inserts
// B, then 3, then A, so A stays, as findMember(7) would return.
QHash<qint64, const User*> Room::membersById() const {
  QHash<qint64, const User*> out;
  out.reserve(members.size());
  // Backwards, so that the first entry of an id is the one kept.
  for (auto u = members.crbegin(); u != members.crend(); ++u)
    out.insert(u->id, &*u);
  return out;
}

Member Member::fromJson(const Json& j) {
  const models::ReadNotes notes;
  Member m;
  m.id = intAt(j, "id");
  m.online = flagAt(j, "online");
  m.here = flagAt(j, "here");
  m.status = UserStatus::norm(field(j, "status"));
  m.statusUntil = secAt(j, "statusUntil");
  return m;
}

// Members are initialised in the order they are declared, not as listed here. known reads code,
// and text() reads status, code and message, so those three must stay declared before known and
// _what.
ApiError::ApiError(int status_, QString code_, QString message_)
    : status(status_),
      code(std::move(code_)),
      message(std::move(message_)),
      known(kinds::errorCode(code)),
      _what(text().toStdString()) {}

QString ApiError::text() const {
  if (!message.isEmpty()) return message;
  return QStringLiteral("HTTP %1 %2").arg(status).arg(bidi::isolate(code));
}

const char* ApiError::what() const noexcept {
  // The pointer refers to text stored in this object, since one into a temporary from text() would
  // dangle. It is built once, so changing message or code later does not alter it.
  return _what.c_str();
}

namespace {

// One list of people by the record list rule, less those with neither a nickname nor a user name: a
// friend is found and added by user name, and a record without any name is no one the user could tell
// from the next, which is what a broken answer floods with. Left out here, once, so no list of friends
// or requests anywhere holds them, nor pays for a million of them.
QList<User> readPeople(const Json& j, std::string_view key) {
  const Json& v = models::field(j, key);
  QList<User> out;
  if (v.is_null()) return out;
  if (!v.is_array()) throw models::ReadError("\"" + std::string(key) + "\" is not a list");
  out.reserve(std::min(qsizetype(v.size()), bounds::kPeople));
  // Counts the elements looked at, not those kept. A list of nameless records therefore stops at
  // the bound too, though out may still be empty.
  qsizetype read = 0;
  for (const Json& e : v) {
    if (read++ == bounds::kPeople) {
      models::cut(key, v.size(), bounds::kPeople);
      break;
    }
    // A non-object fails the whole list, as in readRecords(); only an UnreadableRecord costs just
    // its own element.
    if (!e.is_object()) throw models::ReadError("\"" + std::string(key) + "\" holds a non-object");
    try {
      User u = User::fromJson(e);
      // A nameless person is left out without a note in the log, unlike an unreadable one.
      if (!u.nickname.isEmpty() || !u.username.isEmpty()) out.append(std::move(u));
    } catch (const models::UnreadableRecord& why) {
      models::skipped(key, why);
    }
  }
  // What was kept for the dropped ones goes back.
  if (out.size() < out.capacity() / 2) out.squeeze();
  return out;
}

}  // namespace

FriendsData FriendsData::fromJson(const Json& j) {
  // Held across the three lists, so their notes are added up and logged together when the last one
  // has been read.
  const models::ReadNotes notes;
  return FriendsData{readPeople(j, "friends"), readPeople(j, "incoming"), readPeople(j, "outgoing")};
}

ServerWarning ServerWarning::fromJson(const Json& j) {
  return ServerWarning{sentenceAt(j, "text")};
}

Notices Notices::fromJson(const Json& j) {
  const models::ReadNotes notes;
  Notices n;
  // "storeNotice" may be a boolean, a text or an object. A boolean sets just the switch, a text is
  // both switch and sentence, and an object carries the two separately.
  const Json& v = field(j, "storeNotice");
  n.storeNotice = v.is_boolean() && v.get<bool>();
  if (v.is_string()) {
    n.storeNoticeText = models::boundedStr(v, bounds::kSentenceGraphemes).trimmed();
    // A text of nothing but blanks is empty after trimming and leaves the notice off.
    n.storeNotice = !n.storeNoticeText.isEmpty();
  } else if (v.is_object()) {
    n.storeNoticeText = sentenceAt(v, "text");
    const Json& on = field(v, "on");
    // An object turns the notice on unless "on" is the boolean false and there is no text: {"on":
    // false} is off, while {} and {"on": false, "text": "x"} are on.
    n.storeNotice = !(on.is_boolean() && !on.get<bool>() && n.storeNoticeText.isEmpty());
  }
  // The two older-level keys beside "storeNotice" only fill in a missing sentence, the first
  // non-empty one winning; they do not change the switch.
  if (n.storeNoticeText.isEmpty()) n.storeNoticeText = sentenceAt(j, "storeNoticeText").trimmed();
  if (n.storeNoticeText.isEmpty()) n.storeNoticeText = sentenceAt(j, "noticeText").trimmed();
  const Json& days = field(j, "retentionDays");
  // Only an absent or null value gives 90. Reading by asInt() means a number beyond 64 bits counts
  // as 0 here and does not fail the notices.
  n.retentionDays = days.is_null() ? 90 : bounds::clampCount(models::asInt(days), bounds::kRetentionDays);
  n.warnings = models::readList<ServerWarning>(j, "warnings", bounds::kWarnings);
  return n;
}

QuotaNotice QuotaNotice::fromJson(const Json& j) {
  const models::ReadNotes notes;
  return QuotaNotice{bounds::clampMB(realAt(j, "usedMB")), bounds::clampMB(realAt(j, "limitMB")),
                     countAt(j, "evicted")};
}

LibChar LibChar::fromJson(const Json& j) {
  const models::ReadNotes notes;
  LibChar c;
  c.id = intAt(j, "id");
  c.name = nameAt(j, "name");
  c.prov = kinds::charProv(strAt(j, "prov"));
  c.src = strAt(j, "src");
  c.charVersion = countAt(j, "charVersion", bounds::kVersionMax);
  c.createdAt = secAt(j, "createdAt");
  c.hasStrokes = flagAt(j, "hasStrokes");
  c.isCurrent = flagAt(j, "isCurrent");
  return c;
}

QString LibChar::label() const {
  // Only the label is trimmed; name keeps its blanks, and a name of blanks alone is labelled as
  // having none.
  const QString t = name.trimmed();
  return t.isEmpty() ? QStringLiteral("이름 없음") : t;
}

LibraryPage LibraryPage::fromJson(const Json& j) {
  const models::ReadNotes notes;
  LibraryPage p;
  p.items = models::readList<LibChar>(j, "items", bounds::kLibrary);
  const Json& max = field(j, "max");
  // The fallback repeats the default of LibraryPage::max, so the two have to be changed together.
  p.max = max.is_null() ? 30 : bounds::clampCount(models::asInt(max), bounds::kLibrary);
  return p;
}

GalleryChar GalleryChar::fromJson(const Json& j) {
  const models::ReadNotes notes;
  GalleryChar c;
  c.id = intAt(j, "id");
  c.name = nameAt(j, "name");
  const Json& creator = field(j, "creator");
  // Without a creator object the default UserRef stays, with id 0 and an empty nickname.
  if (creator.is_object()) c.creator = UserRef::fromJson(creator);
  c.uses = countAt(j, "uses");
  c.mine = flagAt(j, "mine");
  c.hidden = flagAt(j, "hidden");
  c.hasStrokes = flagAt(j, "hasStrokes");
  return c;
}

DrawItem DrawItem::fromJson(const Json& j) {
  // The time is checked for its type but not kept.
  requireNumberOrAbsent(j, "createdAt");
  return DrawItem{strAt(j, "id")};
}

StrokeInfo StrokeInfo::fromJson(const Json& j) {
  requireTextOrAbsent(j, "frame");
  requireNumberOrAbsent(j, "drawMs");
  requireNumberOrAbsent(j, "strokeCount");
  requireNumberOrAbsent(j, "pointCount");
  (void)flagAt(j, "suspect");
  return StrokeInfo{};
}

StrokeRecord StrokeRecord::fromJson(const Json& j) {
  const models::ReadNotes notes;
  StrokeRecord r;
  const Json& frames = field(j, "frames");
  // Null keeps the default empty object, so frames is an object in either case and can be searched
  // by name.
  if (!frames.is_null()) {
    if (!frames.is_object()) throw ReadError("\"frames\" is not an object");
    r.frames = frames;
  }
  // None of these is kept; reading them serves to make a wrong type fail the record.
  requireTextOrAbsent(j, "provenance");
  requireTextOrAbsent(j, "derived");
  (void)models::readList<StrokeInfo>(j, "info", bounds::kStrokeFrames);
  return r;
}

SyncItem SyncItem::fromJson(const Json& j) {
  const models::ReadNotes notes;
  SyncItem it;
  it.id = strAt(j, "id");
  it.kind = kinds::itemKind(strAt(j, "kind"));
  it.paper = strAt(j, "paper");
  it.text = strAt(j, "text");
  // A room, from or to beyond 64 bits throws, and the list reader of SyncPage then drops this item
  // and keeps its neighbours.
  it.room = intAt(j, "room");
  it.from = intAt(j, "from");
  it.to = intAt(j, "to");
  it.createdAt = secAt(j, "createdAt");
  it.at = secAt(j, "at");
  it.tos = models::recordIntList(j, "tos", bounds::kRecipients);
  // Has to follow the line that sets kind, which decides whether an envelope is read.
  it.env = noteEnvelope(j, it.kind);
  it.hasImage = flagAt(j, "hasImage");
  it.opened = flagAt(j, "opened");
  it.mine = flagAt(j, "mine");
  return it;
}

SyncChat SyncChat::fromJson(const Json& j) {
  const models::ReadNotes notes;
  // The values are matched to SyncChat's fields by position, so their order must follow the
  // declaration; two swapped texts would still compile.
  return SyncChat{strAt(j, "id"), strAt(j, "conv"),  intAt(j, "from"), strAt(j, "text"),
                  msAt(j, "ts"),  flagAt(j, "read"), flagAt(j, "mine")};
}

SyncPage SyncPage::fromJson(const Json& j) {
  const models::ReadNotes notes;
  SyncPage p;
  // No list reader in this function stands around these two, so a number beyond 64 bits fails the
  // whole page.
  p.now = intAt(j, "now");
  p.next = intAt(j, "next");
  p.more = flagAt(j, "more");
  p.chats = models::readList<SyncChat>(j, "chats", bounds::kSyncPage);
  p.items = models::readList<SyncItem>(j, "items", bounds::kSyncPage);
  p.usedMB = bounds::clampMB(realAt(j, "usedMB"));
  p.limitMB = bounds::clampMB(realAt(j, "limitMB"));
  const Json& storing = field(j, "storing");
  // Only an explicit false turns storing off; absent, null or another type counts as true.
  p.storing = !(storing.is_boolean() && !storing.get<bool>());
  return p;
}

RelayItem RelayItem::fromJson(const Json& j) {
  const models::ReadNotes notes;
  RelayItem it;
  it.id = strAt(j, "id");
  it.room = intAt(j, "room");
  it.kind = kinds::itemKind(strAt(j, "kind"));
  it.from = intAt(j, "from");
  it.to = intAt(j, "to");
  it.paper = strAt(j, "paper");
  it.createdAt = secAt(j, "createdAt");
  it.text = strAt(j, "text");
  it.image = strAt(j, "image");
  it.audio = strAt(j, "audio");
  it.mime = strAt(j, "mime");
  // A length beyond the voice bound is clamped and the item kept; only one beyond 64 bits makes it
  // unreadable.
  it.dur = countAt(j, "dur", bounds::kVoiceMs);
  it.tos = models::recordIntList(j, "tos", bounds::kRecipients);
  it.env = noteEnvelope(j, it.kind);
  return it;
}
