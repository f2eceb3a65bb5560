#include "app/core/item_records.h"

#include <cmath>
#include <limits>
#include <string>

#include "app/core/models.h"
#include "app/core/random.h"

namespace {

[[noreturn]] void wrongType(const char* key, const char* want) {
  throw StoreReadError(std::string("\"") + key + "\" is not " + want);
}

// A JSON number cut to its integer part; anything that does not fit a qint64 fails.
qint64 cutNumber(const Json& v, const char* key) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<qint64>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<quint64>();
    if (u <= quint64(std::numeric_limits<qint64>::max())) return qint64(u);
    wrongType(key, "a 64-bit number");
  }
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // 2^63 is the first double past the range.
    if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) return qint64(d);
    wrongType(key, "a 64-bit number");
  }
  wrongType(key, "a number");
}

const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

qint64 intOf(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v ? cutNumber(*v, key) : 0;
}

QString textOf(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v) return {};
  if (!v->is_string()) wrongType(key, "a text");
  return QString::fromStdString(v->get_ref<const std::string&>());
}

QList<qint64> intListOf(const Json& v, const char* key) {
  QList<qint64> out;
  out.reserve(qsizetype(v.size()));
  for (const Json& e : v)
    out.append(cutNumber(e, key));
  return out;
}

QMap<qint64, qint64> timesOf(const Json& obj, const char* key) {
  QMap<qint64, qint64> out;
  const Json* v = member(obj, key);
  if (!v || !v->is_object()) return out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    bool ok = false;
    qint64 uid = QString::fromStdString(it.key()).toLongLong(&ok, 10);
    if (!ok) uid = 0;
    out.insert(uid, it.value().is_null() ? 0 : cutNumber(it.value(), key));
  }
  return out;
}

Json timesJson(const QMap<qint64, qint64>& m) {
  Json o = Json::object();
  for (auto it = m.begin(); it != m.end(); ++it)
    o[std::to_string(it.key())] = it.value();
  return o;
}

}  // namespace

BadItemId::BadItemId() : std::runtime_error(text().toStdString()) {}

QString BadItemId::text() {
  return QStringLiteral("잘못된 물건 id");
}

StoredItem StoredItem::copyWith(const Changes& c) const {
  StoredItem s = *this;
  if (c.openedAt) s.openedAt = *c.openedAt;
  if (c.deliveredAt) s.deliveredAt = *c.deliveredAt;
  if (c.image) s.image = *c.image;
  if (c.error) s.error = *c.error;
  if (c.deliveredTo) s.deliveredTo = *c.deliveredTo;
  if (c.openedBy) s.openedBy = *c.openedBy;
  return s;
}

QList<qint64> StoredItem::undeliveredTos() const {
  QList<qint64> out;
  for (qint64 uid : tos)
    if (!deliveredTo.contains(uid) && !openedBy.contains(uid)) out.append(uid);
  return out;
}

Json StoredItem::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["owner"] = owner;
  j["room"] = room;
  if (!roomName.isEmpty()) j["roomName"] = roomName;
  j["kind"] = kind;
  j["from"] = from;
  j["to"] = to;
  if (!fromName.isEmpty()) j["fromName"] = fromName;
  if (!toName.isEmpty()) j["toName"] = toName;
  j["paper"] = paper;
  if (!text.isEmpty()) j["text"] = text;
  j["createdAt"] = createdAt;
  if (openedAt != 0) j["openedAt"] = openedAt;
  if (deliveredAt != 0) j["deliveredAt"] = deliveredAt;
  if (!image.isEmpty()) j["image"] = image;
  if (!error.isEmpty()) j["error"] = error;
  if (!tos.isEmpty()) j["tos"] = models::idsJson(tos);
  if (!deliveredTo.isEmpty()) j["deliveredTo"] = timesJson(deliveredTo);
  if (!openedBy.isEmpty()) j["openedBy"] = timesJson(openedBy);
  if (env) j["env"] = env->toJson();
  if (dur != 0) j["dur"] = dur;
  return j;
}

StoredItem StoredItem::fromJson(const Json& j) {
  if (!j.is_object()) throw StoreReadError("an item is not an object");
  StoredItem s;
  s.id = textOf(j, "id");
  s.owner = intOf(j, "owner");
  s.room = intOf(j, "room");
  s.roomName = textOf(j, "roomName");
  s.kind = textOf(j, "kind");
  s.from = intOf(j, "from");
  s.to = intOf(j, "to");
  s.fromName = textOf(j, "fromName");
  s.toName = textOf(j, "toName");
  s.paper = textOf(j, "paper");
  s.text = textOf(j, "text");
  s.createdAt = intOf(j, "createdAt");
  s.openedAt = intOf(j, "openedAt");
  s.deliveredAt = intOf(j, "deliveredAt");
  s.image = textOf(j, "image");
  s.error = textOf(j, "error");
  if (const Json* tos = member(j, "tos")) {
    if (!tos->is_array()) wrongType("tos", "a list");
    s.tos = intListOf(*tos, "tos");
  }
  s.deliveredTo = timesOf(j, "deliveredTo");
  s.openedBy = timesOf(j, "openedBy");
  auto env = j.find("env");
  s.env = Envelope::fromJson(env == j.end() ? Json() : *env);
  s.dur = intOf(j, "dur");
  return s;
}

OutEntry OutEntry::copyWith(const Changes& c) const {
  OutEntry e = *this;
  if (c.tries) e.tries = *c.tries;
  if (c.lastTry) e.lastTry = *c.lastTry;
  if (c.reason) e.reason = *c.reason;
  if (c.pending) e.pending = *c.pending;
  return e;
}

Json OutEntry::toJson() const {
  Json j = Json::object();
  j["type"] = type;
  j["id"] = id;
  j["owner"] = owner;
  j["target"] = target;
  j["room"] = room;
  j["tries"] = tries;
  j["lastTry"] = lastTry;
  if (!reason.isEmpty()) j["reason"] = reason;
  if (pending) j["pending"] = models::idsJson(*pending);
  return j;
}

OutEntry OutEntry::fromJson(const Json& j) {
  if (!j.is_object()) throw StoreReadError("an outbox row is not an object");
  OutEntry e;
  e.type = textOf(j, "type");
  e.id = textOf(j, "id");
  e.owner = intOf(j, "owner");
  e.target = intOf(j, "target");
  e.room = intOf(j, "room");
  e.tries = intOf(j, "tries");
  e.lastTry = intOf(j, "lastTry");
  e.reason = textOf(j, "reason");
  if (const Json* p = member(j, "pending"); p && p->is_array()) e.pending = intListOf(*p, "pending");
  return e;
}

namespace item_store {

const QRegularExpression& itemIdRe() {
  static const QRegularExpression re(QStringLiteral("^i-[0-9a-f]{32}$"));
  return re;
}

bool isItemId(const QString& id) {
  return isHexId(id, u'i');
}

QString newItemId(SecureRandom& secure) {
  return QStringLiteral("i-") + secure.hex(16);
}

QString extOfMime(const QString& mime) {
  const QString m = mime.toLower();
  if (m.contains(QLatin1String("webm"))) return QStringLiteral(".webm");
  if (m.contains(QLatin1String("ogg")) || m.contains(QLatin1String("opus"))) return QStringLiteral(".ogg");
  if (m.contains(QLatin1String("wav"))) return QStringLiteral(".wav");
  if (m.contains(QLatin1String("mpeg")) || m.contains(QLatin1String("mp3"))) return QStringLiteral(".mp3");
  return QStringLiteral(".m4a");
}

QString mimeOfName(const QString& name) {
  const QString n = name.toLower();
  if (n.endsWith(QLatin1String(".webm"))) return QStringLiteral("audio/webm");
  if (n.endsWith(QLatin1String(".ogg"))) return QStringLiteral("audio/ogg");
  if (n.endsWith(QLatin1String(".wav"))) return QStringLiteral("audio/wav");
  if (n.endsWith(QLatin1String(".mp3"))) return QStringLiteral("audio/mpeg");
  return QStringLiteral("audio/mp4");
}

QString extOfName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QStringLiteral(".m4a") : name.mid(dot);
}

QString fmtDur(qint64 ms) {
  const qint64 s = ms <= 0 ? 0 : (ms + 500) / 1000;
  return QString::number(s / 60) + u':' + QStringLiteral("%1").arg(s % 60, 2, 10, QChar(u'0'));
}

bool isMediaExt(const QString& ext) {
  static const QStringList exts{QStringLiteral(".png"),  QStringLiteral(".jpg"), QStringLiteral(".m4a"),
                                QStringLiteral(".webm"), QStringLiteral(".ogg"), QStringLiteral(".wav"),
                                QStringLiteral(".mp3")};
  return exts.contains(ext);
}

}  // namespace item_store
