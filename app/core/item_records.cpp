/*
 * Turns the store's records to and from JSON and keeps the rules for item ids, media names and
 * text lengths. An item's bytes go first through ItemReader, which fills a StoredItem straight
 * from the parser's events; when that gives up, fromBytes() parses the same bytes into a tree and
 * StoredItem::fromJson() decides. Outbox rows are read from a tree alone. The readers share
 * cutNumber(), so numbers are cut and range-checked alike. Many empty or zero fields are left out
 * on writing and come back as the same defaults on reading.
 */
#include "app/core/item_records.h"

#include <cmath>
#include <limits>
#include <string>

#include "app/core/models.h"
#include "app/core/random.h"
#include "app/core/text_bound.h"

namespace {

// Throws, so the callers need no return after it; the message reads like: "room" is not a number.
[[noreturn]] void wrongType(const char* key, const char* want) {
  throw StoreReadError(std::string("\"") + key + "\" is not " + want);
}

// A JSON number cut to its integer part; anything that does not fit a qint64 fails.
qint64 cutNumber(const Json& v, const char* key) {
  // The library counts unsigned values as integers too, so they are kept out here; otherwise one
  // above 2^63 - 1 would be converted before its range is checked.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<qint64>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<quint64>();
    if (u <= quint64(std::numeric_limits<qint64>::max())) return qint64(u);
    wrongType(key, "a 64-bit number");
  }
  // The fraction is cut towards zero: 3.9 gives 3 and -3.9 gives -3. The range is checked before
  // the cast because converting a double that does not fit is undefined.
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // 2^63 is the first double past the range.
    if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) return qint64(d);
    wrongType(key, "a 64-bit number");
  }
  wrongType(key, "a number");
}

// A missing key and a JSON null both give nullptr, so the callers read them as the same default.
// The pointer leads into obj and must not outlive it.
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

// Strict for each element: a null inside the list throws, whereas a null in place of a number
// field reads as 0.
QList<qint64> intListOf(const Json& v, const char* key) {
  QList<qint64> out;
  out.reserve(qsizetype(v.size()));
  for (const Json& e : v)
    out.append(cutNumber(e, key));
  return out;
}

// Lenient about the container and the keys, strict about the values: anything but an object gives
// an empty map, and a key that is not a decimal number becomes recipient 0, so several such keys
// share one entry. A time of another type than number or null throws.
QMap<qint64, qint64> timesOf(const Json& v, const char* key) {
  QMap<qint64, qint64> out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    bool ok = false;
    qint64 uid = QString::fromStdString(it.key()).toLongLong(&ok, 10);
    if (!ok) uid = 0;
    out.insert(uid, it.value().is_null() ? 0 : cutNumber(it.value(), key));
  }
  return out;
}

// JSON keys are texts, so each recipient's number is written in decimal, the form timesOf() parses
// back.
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

// A field set in the changes replaces the old one even when it holds 0 or "", which is how a value
// is cleared; an unset one keeps what was there. The maps are replaced whole, not merged.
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

// Having opened the item counts as having received it, even with no delivery time. With tos 1, 2,
// 3, a delivery to 1 and an opening by 3, only 2 is left. An item with a single recipient has an
// empty tos and so gives an empty list.
QList<qint64> StoredItem::undeliveredTos() const {
  QList<qint64> out;
  for (qint64 uid : tos)
    if (!deliveredTo.contains(uid) && !openedBy.contains(uid)) out.append(uid);
  return out;
}

// The fields written without a condition appear even when zero or empty. The others are left out
// in that state, and the reader's defaults restore them.
Json StoredItem::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["owner"] = owner;
  j["room"] = room;
  if (!roomName.isEmpty()) j["roomName"] = roomName;
  j["kind"] = kinds::wire(kind);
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
  // One pass over the members (a later copy of a key wins, as it does in the object): a file holds a
  // record per item, and history of thousands of items is read at every start.
  StoredItem s;
  // Points into j and is read after the loop, so that a missing key and a null both reach
  // Envelope::fromJson() as null and give no envelope.
  const Json* env = nullptr;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    const char* k = key.c_str();
    const auto is = [&](const char* name) { return key == name; };
    const auto num = [&]() { return v.is_null() ? qint64(0) : cutNumber(v, k); };
    const auto text = [&]() {
      if (v.is_null()) return QString();
      if (!v.is_string()) wrongType(k, "a text");
      const std::string& str = v.get_ref<const std::string&>();
      return QString::fromUtf8(str.data(), qsizetype(str.size()));
    };
    // The first letter narrows the choice, so a member is compared with a few names instead of all
    // of them. A key that matches none is ignored, and an empty one falls to the default.
    switch (key.empty() ? '\0' : key[0]) {
      case 'i':
        if (is("id"))
          s.id = text();
        else if (is("image"))
          s.image = text();
        break;
      case 'o':
        if (is("owner"))
          s.owner = num();
        else if (is("openedAt"))
          s.openedAt = num();
        else if (is("openedBy"))
          s.openedBy = timesOf(v, k);
        break;
      case 'r':
        if (is("room"))
          s.room = num();
        else if (is("roomName"))
          s.roomName = text();
        break;
      case 'k':
        if (is("kind")) s.kind = kinds::itemKind(text());
        break;
      case 'f':
        if (is("from"))
          s.from = num();
        else if (is("fromName"))
          s.fromName = text();
        break;
      case 't':
        if (is("to"))
          s.to = num();
        else if (is("toName"))
          s.toName = text();
        else if (is("text"))
          s.text = text();
        else if (is("tos")) {
          // A null list reads as empty, but any other value that is not a list throws. This is
          // stricter than deliveredTo and openedBy, where timesOf() takes a wrong container as
          // empty.
          s.tos.clear();
          if (!v.is_null()) {
            if (!v.is_array()) wrongType("tos", "a list");
            s.tos = intListOf(v, "tos");
          }
        }
        break;
      case 'p':
        if (is("paper")) s.paper = text();
        break;
      case 'c':
        if (is("createdAt")) s.createdAt = num();
        break;
      case 'd':
        if (is("deliveredAt"))
          s.deliveredAt = num();
        else if (is("deliveredTo"))
          s.deliveredTo = timesOf(v, k);
        else if (is("dur"))
          s.dur = num();
        break;
      case 'e':
        if (is("error"))
          s.error = text();
        else if (is("env"))
          env = &v;
        break;
      default:
        break;
    }
  }
  s.env = Envelope::fromJson(env ? *env : Json());
  return s;
}

namespace {

// Reads an item file without a JSON tree in the shapes the store writes; anything else (a value of
// another type, a key twice, a list or object where it does not belong) gives up, and the tree
// reader decides with its exact rules.
// The handler names are the JSON library's.
class ItemReader final : public Json::json_sax_t {
 public:
  using Int = Json::number_integer_t;
  using Uint = Json::number_unsigned_t;
  using Real = Json::number_float_t;
  using Str = Json::string_t;

  // How a parse ended. Only giveUp leads to a second parse through the tree; notObject and notJson
  // are final and give no item.
  enum class End { read, notObject, notJson, giveUp };

  StoredItem item;

  // Moves the item out, so it is called once, after a parse that ended as read. The kind was
  // gathered as text and is converted here.
  StoredItem take() {
    item.kind = kinds::itemKind(_kind);
    return std::move(item);
  }

  // The flags are asked before the parser's own result: a handler that stops the parse also makes
  // it report failure, and without this order a give-up would pass for broken JSON.
  End end(bool parsed) const {
    if (_notObject) return End::notObject;
    if (_giveUp) return End::giveUp;
    return parsed ? End::read : End::notJson;
  }

  // Scalars are wrapped as Json values so that one function, _scalar(), holds the rules for them.
  // A handler that returns false ends the parse at once.
  bool null() override { return _scalar(Json()); }
  bool boolean(bool v) override { return _scalar(Json(v)); }
  bool number_integer(Int v) override { return _scalar(Json(v)); }
  bool number_unsigned(Uint v) override { return _scalar(Json(v)); }
  bool number_float(Real v, const Str&) override { return _scalar(Json(v)); }
  bool string(Str& v) override {
    // The usual path for a text: it goes straight into its field without a Json value being made.
    if (_depth == 1 && _textField()) {
      if (!_claim()) return false;
      *_text() = QString::fromUtf8(v.data(), qsizetype(v.size()));
      return true;
    }
    // A text under any other key of the envelope is passed over.
    if (_depth == 2 && _in == In::env) {
      if (_envKey == EnvKey::style) _style = QString::fromUtf8(v.data(), qsizetype(v.size()));
      if (_envKey == EnvKey::seal) _seal = QString::fromUtf8(v.data(), qsizetype(v.size()));
      return true;
    }
    // Texts under unknown keys or deep inside a passed-over value do not matter. The rest goes to
    // _scalar(), where "env": "x" gives the default envelope and a text inside tos gives up.
    if ((_depth == 1 && _field == Field::other) || _depth > 2 || _in == In::skip) return true;
    return _scalar(Json(std::move(v)));  // a text where a number, list or map belongs
  }
  bool binary(Json::binary_t&) override { return _stop(); }
  bool key(Str& k) override {
    // The depth tells whose key this is: at 1 it names a field of the item, at 2 a part of the
    // envelope or a recipient in a times map. Keys elsewhere change nothing, so _field still names
    // the outer member while its container is open.
    if (_depth == 1) {
      _field = _fieldOf(k);
    } else if (_depth == 2 && _in == In::env) {
      _envKey = k == "style" ? EnvKey::style : k == "seal" ? EnvKey::seal : EnvKey::other;
      // The later copy of a key wins; until a text comes it reads "".
      if (_envKey == EnvKey::style) _style.clear();
      if (_envKey == EnvKey::seal) _seal.clear();
    } else if (_depth == 2 && _in == In::times) {
      // The same rule as in timesOf(): a key that is not a number stands for recipient 0.
      bool ok = false;
      _uid = QString::fromStdString(k).toLongLong(&ok, 10);
      if (!ok) _uid = 0;
    }
    return true;
  }
  bool start_object(std::size_t) override {
    if (_depth == 0) {
      ++_depth;
      return true;
    }
    if (_depth == 1) {
      if (_field == Field::env) {
        if (!_claim()) return false;
        _in = In::env;
        _style.clear();
        _seal.clear();
      } else if (_field == Field::deliveredTo || _field == Field::openedBy) {
        if (!_claim()) return false;
        _in = In::times;
        _times()->clear();
      } else if (_field != Field::other) {
        // An object where a number, a text or the list of recipients belongs.
        return _stop();
      } else {
        _in = In::skip;
      }
    } else if (_depth == 2 && (_in == In::times || (_in == In::env && _envKey != EnvKey::other))) {
      return _stop();
    }
    ++_depth;
    return true;
  }
  bool start_array(std::size_t) override {
    if (_depth == 0) {
      // The file's top value is a list, so no tree is needed to know that it holds no item.
      _notObject = true;
      return false;
    }
    if (_depth == 1) {
      if (_field == Field::tos) {
        if (!_claim()) return false;
        _in = In::tos;
        item.tos.clear();
      } else if (_field == Field::deliveredTo || _field == Field::openedBy) {
        if (!_claim()) return false;
        _times()->clear();  // anything but an object reads as no times
        _in = In::skip;
      } else if (_field == Field::env) {
        if (!_claim()) return false;
        // Gives the default envelope, as the tree reader does for an env that is not an object.
        // The list's contents are then passed over.
        item.env = Envelope::fromJson(Json::array());
        _in = In::skip;
      } else if (_field != Field::other) {
        return _stop();
      } else {
        _in = In::skip;
      }
    } else if (_depth == 2 &&
               (_in == In::tos || _in == In::times || (_in == In::env && _envKey != EnvKey::other))) {
      return _stop();
    }
    ++_depth;
    return true;
  }
  bool end_object() override { return _close(); }
  bool end_array() override { return _close(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) override { return false; }

 private:
  // The values serve as bit positions in _seen. The 21 known fields take bits 0 to 20 of its 32,
  // and other is never claimed; a list grown past 32 known fields would need a wider _seen.
  enum class Field {
    id,
    owner,
    room,
    roomName,
    kind,
    from,
    to,
    fromName,
    toName,
    paper,
    text,
    createdAt,
    openedAt,
    deliveredAt,
    image,
    error,
    tos,
    deliveredTo,
    openedBy,
    env,
    dur,
    other
  };
  // What the open container at depth 2 is. skip covers values under unknown keys as well as lists
  // standing where a map or an envelope belongs, whose contents have no effect.
  enum class In { none, tos, times, env, skip };
  enum class EnvKey { style, seal, other };

  static Field _fieldOf(const std::string& k) {
    // A field needs its entry here to be read at all: a name missing from the table comes out as
    // other and its value is dropped without an error.
    static const std::pair<const char*, Field> kFields[] = {
        {"id", Field::id},
        {"owner", Field::owner},
        {"room", Field::room},
        {"roomName", Field::roomName},
        {"kind", Field::kind},
        {"from", Field::from},
        {"to", Field::to},
        {"fromName", Field::fromName},
        {"toName", Field::toName},
        {"paper", Field::paper},
        {"text", Field::text},
        {"createdAt", Field::createdAt},
        {"openedAt", Field::openedAt},
        {"deliveredAt", Field::deliveredAt},
        {"image", Field::image},
        {"error", Field::error},
        {"tos", Field::tos},
        {"deliveredTo", Field::deliveredTo},
        {"openedBy", Field::openedBy},
        {"env", Field::env},
        {"dur", Field::dur},
    };
    for (const auto& [name, field] : kFields)
      if (k == name) return field;
    return Field::other;
  }

  // Where the current field's text goes, or nullptr when it is not a text field. Together with
  // _int() this also settles which JSON types a field accepts, so a new field has to be added to
  // the right one of the two.
  QString* _text() {
    switch (_field) {
      case Field::id:
        return &item.id;
      case Field::roomName:
        return &item.roomName;
      case Field::kind:
        return &_kind;
      case Field::fromName:
        return &item.fromName;
      case Field::toName:
        return &item.toName;
      case Field::paper:
        return &item.paper;
      case Field::text:
        return &item.text;
      case Field::image:
        return &item.image;
      case Field::error:
        return &item.error;
      default:
        return nullptr;
    }
  }
  bool _textField() { return _text() != nullptr; }
  qint64* _int() {
    switch (_field) {
      case Field::owner:
        return &item.owner;
      case Field::room:
        return &item.room;
      case Field::from:
        return &item.from;
      case Field::to:
        return &item.to;
      case Field::createdAt:
        return &item.createdAt;
      case Field::openedAt:
        return &item.openedAt;
      case Field::deliveredAt:
        return &item.deliveredAt;
      case Field::dur:
        return &item.dur;
      default:
        return nullptr;
    }
  }
  // Meant for deliveredTo and openedBy alone, since any other field would get deliveredTo's map.
  // The callers check the field or _in first.
  QMap<qint64, qint64>* _times() { return _field == Field::openedBy ? &item.openedBy : &item.deliveredTo; }

  // A known key seen a second time goes to the tree reader, which keeps the later copy.
  bool _claim() {
    // For example, kind has the value 4 and so the bit 16: the first "kind" sets it, a second one
    // finds it set and gives up.
    const auto bit = quint32(1) << int(_field);
    if (_seen & bit) return _stop();
    _seen |= bit;
    return true;
  }
  // The false ends the parse and the flag tells end() why, so both are needed.
  bool _stop() {
    _giveUp = true;
    return false;
  }
  bool _close() {
    --_depth;
    // Only a return to depth 1 ends a member of the item; closing something deeper leaves _in as
    // it is. The envelope is built here because its style and seal may come in either order or not
    // at all, and norm() fills what is missing.
    if (_depth == 1) {
      if (_in == In::env) item.env = Envelope{_style, _seal}.norm();
      _in = In::none;
      _field = Field::other;
    }
    return true;
  }
  bool _scalar(const Json& v) {
    // The whole file is a single value such as 5 or null.
    if (_depth == 0) {
      _notObject = true;
      return false;
    }
    if (_depth == 1) {
      if (_field == Field::other) return true;
      if (!_claim()) return false;
      // A null reads as 0, and a boolean gives up. A number out of range throws out of the parse;
      // fromBytes() catches that and lets the tree reader decide, so the name passed along here is
      // not what its caller sees.
      if (qint64* n = _int()) {
        if (!v.is_null() && !v.is_number()) return _stop();
        *n = v.is_null() ? 0 : cutNumber(v, "number");
      } else if (QString* t = _text()) {
        // Real texts were taken in string(), so only a null is valid here, and it empties the
        // field.
        if (!v.is_null()) return _stop();
        t->clear();
      } else if (_field == Field::tos) {
        if (!v.is_null()) return _stop();
        item.tos.clear();
      } else if (_field == Field::deliveredTo || _field == Field::openedBy) {
        // Any scalar in place of the map reads as no times, as in timesOf().
        _times()->clear();
      } else if (_field == Field::env) {
        // A null gives no envelope, any other scalar the default one.
        item.env = Envelope::fromJson(v);
      }
      return true;
    }
    if (_depth == 2 && _in == In::tos) {
      // A null among the recipients gives up too, and the tree reader then throws for it.
      if (!v.is_number()) return _stop();
      item.tos.append(cutNumber(v, "tos"));
    } else if (_depth == 2 && _in == In::times) {
      if (!v.is_null() && !v.is_number()) return _stop();
      _times()->insert(_uid, v.is_null() ? 0 : cutNumber(v, "times"));
    } else if (_depth == 2 && _in == In::env) {
      // A style or seal that is not a text reads as "", which norm() turns into the default when
      // the envelope closes.
      if (_envKey == EnvKey::style) _style.clear();
      if (_envKey == EnvKey::seal) _seal.clear();
    }
    return true;
  }

  // The number of open objects and lists: 1 inside the item, 2 inside one of its members. Each
  // start handler that goes on raises it and _close() lowers it, so the two must stay in step.
  int _depth = 0;
  Field _field = Field::other;
  In _in = In::none;
  EnvKey _envKey = EnvKey::other;
  qint64 _uid = 0;
  QString _kind;  // read into the item's kind at the end
  QString _style, _seal;
  // One bit for each known field already met, set by _claim().
  quint32 _seen = 0;
  bool _notObject = false;
  bool _giveUp = false;
};

}  // namespace

std::optional<StoredItem> StoredItem::fromBytes(const QByteArray& bytes) {
  ItemReader reader;
  std::optional<ItemReader::End> end;
  try {
    end = reader.end(Json::sax_parse(bytes.begin(), bytes.end(), &reader));
  } catch (const StoreReadError&) {
    end = ItemReader::End::giveUp;  // a number out of range: the tree reader says so
  }
  if (*end == ItemReader::End::read) return reader.take();
  if (*end != ItemReader::End::giveUp) return std::nullopt;
  // Reached only after a give-up. The half-filled item in the reader is dropped and the bytes are
  // read from the start; fromJson() may throw StoreReadError from here to the caller.
  const Json j = json::parse(bytes);
  if (!j.is_object()) return std::nullopt;
  return fromJson(j);
}

// Like StoredItem::copyWith(), with one limit: pending can be set to a list, even an empty one,
// but not taken back to none.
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
  j["type"] = kinds::wire(type);
  j["id"] = id;
  j["owner"] = owner;
  j["target"] = target;
  j["room"] = room;
  j["tries"] = tries;
  j["lastTry"] = lastTry;
  // A reason whose text is empty is left out, while pending is written whenever it is set, since
  // an empty list differs from none.
  if (const QString text = kinds::wire(reason); !text.isEmpty()) j["reason"] = text;
  if (pending) j["pending"] = models::idsJson(*pending);
  return j;
}

// A missing or null field reads as 0 or "". A pending that is not a list is dropped silently, but
// a wrong element inside a list throws.
OutEntry OutEntry::fromJson(const Json& j) {
  if (!j.is_object()) throw StoreReadError("an outbox row is not an object");
  OutEntry e;
  e.type = kinds::outType(textOf(j, "type"));
  e.id = textOf(j, "id");
  e.owner = intOf(j, "owner");
  e.target = intOf(j, "target");
  e.room = intOf(j, "room");
  e.tries = intOf(j, "tries");
  e.lastTry = intOf(j, "lastTry");
  e.reason = kinds::undeliveredReason(textOf(j, "reason"));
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

// 16 bytes make the 32 digits that itemIdRe() asks for.
QString newItemId(SecureRandom& secure) {
  return QStringLiteral("i-") + secure.hex(16);
}

// Looks for a part of the name, so parameters do no harm, and the order counts:
// "audio/webm;codecs=opus" holds both webm and opus and gives ".webm" because webm is asked first.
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

// The case is kept: "a.b.PNG" gives ".PNG", which isMediaExt() does not accept, as it compares
// exactly.
QString extOfName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QStringLiteral(".m4a") : name.mid(dot);
}

QString fmtDur(qint64 ms) {
  // Adding 500 before the division rounds to the nearest second: 1499 gives 1 and 1500 gives 2.
  // Zero and negative lengths show as "0:00", and minutes are not folded into hours, so an hour
  // shows as "60:00".
  const qint64 s = ms <= 0 ? 0 : (ms + 500) / 1000;
  return QString::number(s / 60) + u':' + QStringLiteral("%1").arg(s % 60, 2, 10, QChar(u'0'));
}

bool isMediaExt(const QString& ext) {
  static const QStringList exts{QStringLiteral(".png"),  QStringLiteral(".jpg"), QStringLiteral(".m4a"),
                                QStringLiteral(".webm"), QStringLiteral(".ogg"), QStringLiteral(".wav"),
                                QStringLiteral(".mp3")};
  return exts.contains(ext);
}

QString boundedText(ItemKind kind, const QString& text) {
  const bool note = kind == ItemKind::note;
  const qsizetype max = note ? kNoteChars : kCaptionChars;
  // size() counts UTF-16 units, so a text this short needs no walk, and a caption keeps its outer
  // blanks on this path.
  if (text.size() <= max) return text_bound::eachGrapheme(text);  // never more code points than units
  // A note is counted as written, a caption without its blanks around, as a throw counts them.
  const QString body = note ? text : text.trimmed();
  // units is the position in UTF-16 units, count the code points passed so far, and cut the
  // position after the first max - 1 of them, which leaves room for the "…".
  qsizetype units = 0, count = 0, cut = 0;
  while (units < body.size()) {
    // A surrogate pair is one code point and is stepped over whole, so the cut cannot split it; a
    // lone surrogate counts as one.
    const bool pair =
        body.at(units).isHighSurrogate() && units + 1 < body.size() && body.at(units + 1).isLowSurrogate();
    units += pair ? 2 : 1;
    // With a bound of 5, "abcdefg" sets cut to 4 after "d"; the sixth code point then passes the
    // bound and "abcd…" is returned, 5 code points long. A text of exactly 5 runs to the end
    // uncut. Stopping at the first one too many spares walking the rest of a huge text.
    if (++count == max - 1) cut = units;
    if (count > max) return text_bound::eachGrapheme(body.left(cut)) + QStringLiteral("…");
  }
  return text_bound::eachGrapheme(body);
}

// Changes the item in place. Its kind must be set beforehand, because it chooses between the
// note's bound and the caption's.
void boundTexts(StoredItem& item) {
  item.text = boundedText(item.kind, item.text);
  item.roomName = text_bound::name(item.roomName);
  item.fromName = text_bound::name(item.fromName);
  item.toName = text_bound::name(item.toName);
  item.error = text_bound::sentence(item.error);
}

}  // namespace item_store
