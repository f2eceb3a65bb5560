/*
 * Answers the character, library and gallery requests of a server out of memory. answer() finds
 * the signed-in user and their shelf, then offers the request to _mine, _library and _gallery in
 * turn until one returns a response. A user's shelf holds the record and pictures of the character
 * worn now, while the snapshots in _kept and _keptStrokes are shared between users and keyed by
 * library or gallery id. Changes of character end in _becomes, which runs after the shelf is
 * updated, and pictures are worked out by _current when asked for.
 */
#include "tests/support/fake_characters.h"

#include <QBuffer>
#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

#include "app/core/runtime.h"
#include "app/draw/draw_pad.h"
#include "app/draw/layer_doc.h"
#include "assets/presets.h"

namespace {

// A missing key, a value that is not a string and a record that is null all give an empty string,
// so callers can test the prefix of the result without checking first.
QString textOf(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Wraps a value already at hand as a task, the form the base loader has to return. It never
// suspends; the value is taken by copy, so the coroutine owns it.
QCoro::Task<std::optional<QByteArray>> ready(std::optional<QByteArray> value) {
  co_return value;
}

// Every base is at hand, so the load ends before this returns.
QCoro::Task<> loadInto(LayerDoc& doc, Json frames, bool& done) {
  // The flag is set after the load has come through, so a record that throws leaves it false and
  // _draw can tell the two apart. Both references must outlive the coroutine.
  try {
    co_await doc.loadRecord(frames);
    done = true;
  } catch (const std::exception&) {
    // a record the server cannot read keeps the plain figure
  }
}

FakeResponse signedOut() {
  return FakeResponse::error(401, QStringLiteral("unauthorized"));
}

}  // namespace

// For a server with one user: _userOf and _shelfOf stay empty, so this object is itself the shelf.
// The handler holds this, so the object must live as long as the server may call it.
FakeCharacters::FakeCharacters(FakeServer& server, MeOf meOf) : _meOf(std::move(meOf)) {
  server.otherwise([this](const FakeRequest& r) {
    return answer(r).value_or(FakeResponse::error(404, QStringLiteral("not_found")));
  });
}

// For several users: registers no handler, so the owner passes requests to answer(). Give both
// functions or neither, as _mine calls _shelfOf whenever _userOf is set.
FakeCharacters::FakeCharacters(MeOf meOf, std::function<Json*(qint64)> userOf,
                               std::function<CharacterShelf&(qint64)> shelfOf)
    : _meOf(std::move(meOf)), _userOf(std::move(userOf)), _shelfOf(std::move(shelfOf)) {}

Json FakeCharacters::libEntry(qint64 id, const QString& name, bool current, bool hasStrokes,
                              const QString& src, const QString& prov) const {
  return Json{{"id", id},
              {"name", name},
              {"prov", prov},
              {"src", src},
              {"charVersion", 3},
              {"createdAt", nowSec},
              {"hasStrokes", hasStrokes},
              {"isCurrent", current}};
}

// The id doubles as the creation time. "mine" is false here because it depends on who asks;
// _gallery fills it in for each reader.
Json FakeCharacters::galleryEntry(qint64 id, const QString& name, qint64 uses, const QString& by,
                                  qint64 byId) const {
  return Json{{"id", id},           {"name", name},   {"creator", {{"id", byId}, {"nickname", by}}},
              {"uses", uses},       {"mine", false},  {"hidden", false},
              {"hasStrokes", true}, {"createdAt", id}};
}

// Both poses get one layer without strokes whose base is the preset. The same "preset:" string
// stands in "derived", from which _current finds the pictures.
Json FakeCharacters::presetRecord(const QString& id) {
  const std::string src = "preset:" + id.toStdString();
  const auto frame = [&] {
    return Json{
        {"layers", Json::array({Json{{"name", "레이어 1"}, {"src", src}, {"strokes", Json::array()}}})}};
  };
  return Json{{"v", 1},          {"w", 160},       {"h", 160},
              {"app", "mobile"}, {"derived", src}, {"frames", Json{{"stand", frame()}, {"walk", frame()}}}};
}

// Gives a record the shape in which it is handed back: each frame is cut down to its size and
// layers, other keys of the frame are dropped, and keys beside "frames", such as "derived", stay.
Json FakeCharacters::stored(Json record) {
  // What is not a record is kept as it came; the app is the one to refuse it.
  if (!record.is_object() || !record.contains("frames") || !record["frames"].is_object()) return record;
  for (auto& [name, frame] : record["frames"].items())
    if (frame.is_object())
      frame = Json{{"w", 160}, {"h", 160}, {"layers", frame.value("layers", Json::array())}};
  return record;
}

QByteArray FakeCharacters::figurePng(const QColor& colour) {
  QImage image(160, 160, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(QPen(QColor(0x3B, 0x3A, 0x36), 4));
  p.drawEllipse(QRectF(40, 30, 80, 110));
  // The painter has to let go of the image before it is encoded.
  p.end();
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, "PNG");
  return out;
}

// An unknown id or an unreadable file gives empty bytes, which _png turns into a 404. The id is
// checked before the file is opened.
QByteArray FakeCharacters::_presetPng(const QString& id, const QString& pose) {
  QFile f(presets::picturePath(id, pose));
  if (!presets::isId(id) || !f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

FakeResponse FakeCharacters::_png(const QByteArray& bytes) {
  if (bytes.isEmpty()) return FakeResponse::error(404, QStringLiteral("not_found"));
  return FakeResponse::bytes(bytes, "image/png");
}

// Gives an id without kept pictures a preset that stays the same from request to request: with 8
// presets, id 10 would take index 2. The count is the divisor, so there must be at least one
// preset.
QString FakeCharacters::_presetFor(qint64 n) {
  const QStringList ids = presets::ids();
  return ids.value(int(n % ids.size()));
}

// The order decides: no character, then the shelf's own pictures, then the gallery entry the
// character came from, then the preset under its record, and last a plain figure. Pictures left on
// the shelf therefore hide a gallery source.
FakeCharacters::Pictures FakeCharacters::_current(const Json& me, const CharacterShelf& shelf) const {
  if (me.value("charVersion", 0) == 0) return {};
  if (!shelf.stand.isEmpty()) return {shelf.stand, shelf.walk.isEmpty() ? shelf.stand : shelf.walk};
  // charSource is the gallery id set by _becomes; it is 0 for a character drawn or taken from the
  // library.
  if (const qint64 source = me.value("charSource", qint64(0)); source > 0) {
    if (_kept.contains(source)) return _kept.value(source);
    const QString preset = _presetFor(source);
    return {_presetPng(preset, QStringLiteral("stand")), _presetPng(preset, QStringLiteral("walk"))};
  }
  const QString derived = shelf.strokes ? textOf(*shelf.strokes, "derived") : QString();
  if (derived.startsWith(QLatin1String("preset:")))
    return {_presetPng(derived.mid(7), QStringLiteral("stand")),
            _presetPng(derived.mid(7), QStringLiteral("walk"))};
  const QByteArray figure = figurePng(QColor(0x9A, 0xC8, 0xEB));
  return {figure, figure};
}

// Paints a sent record with the app's own LayerDoc and returns both poses as PNG. Returns nullopt
// when the record is not an object or its load throws; the caller then stores no pictures.
std::optional<FakeCharacters::Pictures> FakeCharacters::_draw(const Json& record, const Json& me,
                                                              const CharacterShelf& shelf) const {
  const QStringList poses{QStringLiteral("stand"), QStringLiteral("walk")};
  // The bases a drawing may lie on: a preset, the user's character before, or a published one.
  QHash<QString, QByteArray> bases;
  // Must be read while the shelf still holds the old character, since a layer with the source
  // "self" lies on it.
  const Pictures before = _current(me, shelf);
  for (const QString& pose : poses)
    bases.insert(QStringLiteral("self|") + pose, before.of(pose));
  LayerDoc doc(*drawWith, QStringLiteral("server"), 160, 160, 5,
               LayerDocOptions{.frames = poses, .persist = false, .sendsRecord = false});
  // Picks the base by prefix: "preset:cat" reads the preset's file, "gallery:12" the pictures kept
  // for entry 12 or else a preset chosen by that id, and "self" the map above. Other sources give
  // empty bytes.
  doc.baseLoader = [this, bases](const QString& src, const QString& frame) {
    QByteArray png = bases.value(src + u'|' + frame);
    if (src.startsWith(QLatin1String("preset:"))) png = _presetPng(src.mid(7), frame);
    if (src.startsWith(QLatin1String("gallery:"))) {
      const qint64 id = src.mid(8).toLongLong();
      png = _kept.contains(id) ? _kept.value(id).of(frame) : _presetPng(_presetFor(id), frame);
    }
    return ready(draw_pad::pictureToRgba(png, 160, 160));
  };
  bool read = false;
  const Json kept = stored(record);
  // The task can be dropped because it has already ended here; the flag carries its outcome.
  if (kept.is_object()) (void)loadInto(doc, kept.value("frames", Json::object()), read);
  if (!read) return std::nullopt;
  Pictures out;
  for (const QString& pose : poses) {
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    draw_pad::rgbaToImage(*doc.flatRGBA(pose), 160, 160).save(&buf, "PNG");
    (pose == poses[0] ? out.stand : out.walk) = png;
  }
  return out;
}

// Takes a snapshot under the new id, so a later change of the user's character leaves the saved or
// published one as it was. Without a record, no strokes are kept.
void FakeCharacters::_keep(qint64 id, const Json& me, const CharacterShelf& shelf) {
  _kept.insert(id, _current(me, shelf));
  if (shelf.strokes) _keptStrokes.insert(id, *shelf.strokes);
}

// The pointer goes into the list itself, so that callers can edit the entry; it must not be used
// after the list grows or shrinks.
Json* FakeCharacters::_find(QList<Json>& list, qint64 id) {
  for (Json& j : list)
    if (j.value("id", qint64(0)) == id) return &j;
  return nullptr;
}

// Writes the new character into the user's record. The version goes up by one each time, so a
// first character goes from 0, which means none, to 1. Without a creator, "charBy" is erased so
// that the previous character's creator does not linger.
void FakeCharacters::_becomes(Json& me, const QString& name, const QString& prov, qint64 source,
                              std::optional<Json> by) {
  me["charVersion"] = me.value("charVersion", 0) + 1;
  me["charName"] = name;
  me["charProv"] = prov;
  me["charSource"] = source;
  if (by)
    me["charBy"] = *by;
  else
    me.erase("charBy");
  // Comes last, so a listener that asks for the user's character finds the new fields and, as
  // callers change the shelf first, the new pictures.
  if (changed) changed(me.value("id", qint64(0)));
}

// Returns nullopt for paths that are not about characters, so the caller can try other handlers.
// Within these paths there is always a response: 401 without a user, 404 when no part knows the
// request.
std::optional<FakeResponse> FakeCharacters::answer(const FakeRequest& r) {
  static const QRegularExpression ours(
      QStringLiteral("^/api/(?:me/character|me/library|gallery)(?:/|$)|^/api/users/\\d+/character/"));
  if (!ours.match(r.path).hasMatch()) return std::nullopt;
  Json* me = _meOf(r);
  if (!me) return signedOut();
  CharacterShelf& shelf = _shelfOf ? _shelfOf(me->value("id", qint64(0))) : *this;
  if (auto a = _mine(r, *me, shelf)) return a;
  if (auto a = _library(r, *me, shelf)) return a;
  if (auto a = _gallery(r, *me, shelf)) return a;
  return FakeResponse::error(404, QStringLiteral("not_found"));
}

std::optional<FakeResponse> FakeCharacters::_mine(const FakeRequest& r, Json& me, CharacterShelf& shelf) {
  static const QRegularExpression userPng(
      QStringLiteral("^/api/(?:users/(\\d+)|me)/character/(stand|walk)\\.png$"));
  const QByteArray m = r.method;
  if (r.path == QLatin1String("/api/me/character") && m == "PUT") {
    const Json body = r.json();
    const Json rec = body.value("strokes", Json());
    const QString derived = textOf(rec, "derived");
    const bool preset = derived.startsWith(QLatin1String("preset:"));
    // Refused before the shelf or the user is touched, so the old character stays whole.
    if (preset && !presets::ids().contains(derived.mid(7)))
      return FakeResponse::error(400, QStringLiteral("bad_preset"), QStringLiteral("없는 캐릭터예요"));
    // Drawing comes before the shelf is overwritten, because _draw reads the old pictures as a
    // base. Without drawWith or a readable record the pictures are emptied, and _current falls
    // back to the preset or the plain figure.
    const std::optional<Pictures> drawn = drawWith ? _draw(rec, me, shelf) : std::nullopt;
    shelf.strokes = rec;
    shelf.stand = drawn ? drawn->stand : QByteArray();
    shelf.walk = drawn ? drawn->walk : QByteArray();
    // A newly sent character is not in the library yet, so no entry may stay marked as worn.
    for (Json& e : shelf.lib)
      e["isCurrent"] = false;
    _becomes(me, textOf(body, "name"), preset ? QStringLiteral("preset") : QStringLiteral("drawn"), 0,
             std::nullopt);
    return FakeResponse::json(me);
  }
  if (r.path == QLatin1String("/api/me/character/strokes") && m == "GET") {
    if (!shelf.strokes) return FakeResponse::error(404, QStringLiteral("no_strokes"));
    return FakeResponse::json(stored(*shelf.strokes));
  }
  if (auto match = userPng.match(r.path); match.hasMatch() && m == "GET") {
    // With one user, every user's pictures are that user's.
    const qint64 uid = match.captured(1).toLongLong();
    if (!_userOf || match.captured(1).isEmpty()) return _png(_current(me, shelf).of(match.captured(2)));
    const Json* who = _userOf(uid);
    if (!who) return FakeResponse::error(404, QStringLiteral("not_found"));
    // A user without a character has empty pictures, so this ends in a 404 as well.
    return _png(_current(*who, _shelfOf(uid)).of(match.captured(2)));
  }
  return std::nullopt;
}

std::optional<FakeResponse> FakeCharacters::_library(const FakeRequest& r, Json& me, CharacterShelf& shelf) {
  static const QRegularExpression libPath(
      QStringLiteral("^/api/me/library/(\\d+)(?:/(use|strokes|stand\\.png|walk\\.png))?$"));
  const QByteArray m = r.method;
  QList<Json>& lib = shelf.lib;
  if (r.path == QLatin1String("/api/me/library") && m == "GET") {
    if (libStatus != 200)
      return FakeResponse::error(libStatus, QStringLiteral("err"), QStringLiteral("잠깐 문제가 있어요"));
    Json body{{"items", Json::array()}};
    for (const Json& e : std::as_const(lib))
      body["items"].push_back(e);
    if (libHasMax) body["max"] = 30;
    return FakeResponse::json(body);
  }
  if (r.path == QLatin1String("/api/me/library") && m == "POST") {
    if (me.value("charVersion", 0) == 0) return FakeResponse::error(404, QStringLiteral("no_character"));
    for (Json& e : lib)
      e["isCurrent"] = false;
    const qint64 id = nextId++;
    const Json e =
        libEntry(id, textOf(me, "charName"), true, shelf.strokes.has_value(),
                 shelf.strokes ? textOf(*shelf.strokes, "derived") : QString(), textOf(me, "charProv"));
    // The entry's pictures and strokes come from this snapshot from now on, not from the shelf.
    _keep(id, me, shelf);
    lib.prepend(e);
    return FakeResponse::json(e);
  }
  const QRegularExpressionMatch match = libPath.match(r.path);
  if (!match.hasMatch()) return std::nullopt;
  const qint64 id = match.captured(1).toLongLong();
  Json* e = _find(lib, id);
  if (!e) return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("없는 그림이에요"));
  const QString what = match.captured(2);
  const QString src = textOf(*e, "src");
  const QString preset = src.startsWith(QLatin1String("preset:")) ? src.mid(7) : QString();
  // "stand.png" without its last four characters is the pose "stand".
  if (what.endsWith(QLatin1String(".png"))) {
    if (_kept.contains(id)) return _png(_kept.value(id).of(what.chopped(4)));
    return _png(_presetPng(preset.isEmpty() ? _presetFor(id) : preset, what.chopped(4)));
  }
  if (what == QLatin1String("strokes")) {
    if (!e->value("hasStrokes", false)) return FakeResponse::error(404, QStringLiteral("no_strokes"));
    if (libStrokesStatus != 200) return FakeResponse::error(libStrokesStatus, QStringLiteral("err"));
    if (_keptStrokes.contains(id)) return FakeResponse::json(stored(_keptStrokes.value(id)));
    // A record over the entry's preset; a preset the app does not have leaves no base picture.
    return FakeResponse::json(stored(presetRecord(preset.isEmpty() ? QStringLiteral("cat") : preset)));
  }
  if (what == QLatin1String("use") && m == "POST") {
    for (Json& x : lib)
      x["isCurrent"] = x.value("id", qint64(0)) == id;
    if (_keptStrokes.contains(id))
      shelf.strokes = _keptStrokes.value(id);
    else if (!preset.isEmpty())
      shelf.strokes = presetRecord(preset);
    // An entry that was never kept gives empty pictures here, which sends _current on to the
    // preset in the record.
    shelf.stand = _kept.value(id).stand;
    shelf.walk = _kept.value(id).walk;
    // The entry's own origin comes back with it, so a gallery character saved to the library still
    // cannot be published after being put on again.
    _becomes(me, textOf(*e, "name"), textOf(*e, "prov"), 0, std::nullopt);
    return FakeResponse::json(me);
  }
  if (what.isEmpty() && m == "PUT") {
    (*e)["name"] = r.json().value("name", "");
    return FakeResponse::json(*e);
  }
  if (what.isEmpty() && m == "DELETE") {
    lib.removeIf([&](const Json& x) { return x.value("id", qint64(0)) == id; });
    _kept.remove(id);
    _keptStrokes.remove(id);
    return FakeResponse::json(Json::object());
  }
  return FakeResponse::error(404, QStringLiteral("not_found"));
}

std::optional<FakeResponse> FakeCharacters::_gallery(const FakeRequest& r, Json& me, CharacterShelf& shelf) {
  static const QRegularExpression galPath(
      QStringLiteral("^/api/gallery/(\\d+)(?:/(use|report|strokes|stand\\.png|walk\\.png))?$"));
  const QByteArray m = r.method;
  const qint64 myId = me.value("id", qint64(0));
  const auto creatorOf = [](const Json& g) {
    return g.value("creator", Json::object()).value("id", qint64(0));
  };
  // Each user is told which entries are their own.
  const auto seen = [&](Json g) {
    // Works on a copy, so one reader's "mine" does not get into the shared list.
    g["mine"] = creatorOf(g) == myId;
    return g;
  };
  if (r.path == QLatin1String("/api/gallery") && m == "GET") {
    QList<Json> list;
    if (r.query.queryItemValue(QStringLiteral("mine")) == QLatin1String("1")) {
      for (const Json& g : std::as_const(gallery))
        if (creatorOf(g) == myId) list.append(seen(g));
      return FakeResponse::json(Json{{"items", list}});
    }
    list = gallery;
    const bool fresh = r.query.queryItemValue(QStringLiteral("sort")) == QLatin1String("new");
    // Sorts a copy, and stably: entries with equal uses keep the order in which they were
    // published.
    std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
      return fresh ? a.value("id", 0) > b.value("id", 0) : a.value("uses", 0) > b.value("uses", 0);
    });
    // The cursor is the index of the first entry, as text. With 5 entries and a limit of 2, cursor
    // 2 returns entries 2 and 3 and "next" is "4"; cursor 4 returns the last one and "next" stays
    // empty. A missing cursor reads as 0, a missing limit as 1.
    const int from = r.query.queryItemValue(QStringLiteral("cursor")).toInt();
    const int limit = std::max(1, r.query.queryItemValue(QStringLiteral("limit")).toInt());
    Json body{{"items", Json::array()}, {"next", ""}, {"admin", false}};
    for (int i = from; i < list.size() && i < from + limit; ++i)
      body["items"].push_back(seen(list[i]));
    if (from + limit < list.size()) body["next"] = std::to_string(from + limit);
    return FakeResponse::json(body);
  }
  if (r.path == QLatin1String("/api/gallery") && m == "POST") {
    const QString prov = textOf(me, "charProv");
    if (prov == QLatin1String("preset"))
      return FakeResponse::error(400, QStringLiteral("preset_character"), QStringLiteral("서버의 말"));
    if (prov == QLatin1String("legacy"))
      return FakeResponse::error(400, QStringLiteral("legacy_character"), QStringLiteral("서버의 말"));
    if (prov != QLatin1String("drawn"))
      return FakeResponse::error(400, QStringLiteral("not_own_character"), QStringLiteral("서버의 말"));
    // Shares its counter with the library, because both keep their snapshots in the same maps by
    // id.
    const qint64 id = nextId++;
    const Json g = galleryEntry(id, textOf(r.json(), "name"), 0, textOf(me, "nickname"), myId);
    _keep(id, me, shelf);
    gallery.append(g);
    return FakeResponse::json(seen(g));
  }
  const QRegularExpressionMatch match = galPath.match(r.path);
  if (!match.hasMatch()) return std::nullopt;
  const qint64 id = match.captured(1).toLongLong();
  Json* g = _find(gallery, id);
  if (!g) return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("없는 캐릭터예요"));
  const QString what = match.captured(2);
  if (what.endsWith(QLatin1String(".png"))) {
    if (_kept.contains(id)) return _png(_kept.value(id).of(what.chopped(4)));
    return _png(_presetPng(_presetFor(id), what.chopped(4)));
  }
  if (what == QLatin1String("report") && m == "POST") {
    // Reports are remembered as pairs of user and entry, so a second user can still report the
    // same entry.
    if (reported.contains({myId, id}))
      return FakeResponse::error(409, QStringLiteral("already_reported"), QStringLiteral("서버의 말"));
    reported.insert({myId, id});
    return FakeResponse::json(Json{{"hidden", false}});
  }
  if (what == QLatin1String("use") && m == "POST") {
    (*g)["uses"] = g->value("uses", 0) + 1;
    if (_keptStrokes.contains(id)) shelf.strokes = _keptStrokes.value(id);
    // The shelf's pictures win in _current, so they must be emptied for the gallery entry's
    // pictures to show through charSource.
    shelf.stand.clear();
    shelf.walk.clear();
    _becomes(me, textOf(*g, "name"), QStringLiteral("gallery"), id, g->value("creator", Json()));
    return FakeResponse::json(me);
  }
  if (what == QLatin1String("strokes")) {
    if (_keptStrokes.contains(id)) return FakeResponse::json(stored(_keptStrokes.value(id)));
    return FakeResponse::json(stored(presetRecord(_presetFor(id))));
  }
  if (what.isEmpty() && m == "DELETE") {
    // Only its creator takes a character down; nobody here is an administrator.
    if (creatorOf(*g) != myId)
      return FakeResponse::error(403, QStringLiteral("forbidden"),
                                 QStringLiteral("내 캐릭터만 내릴 수 있어요"));
    // The snapshot stays in _kept: users who wear this character have no pictures on their shelf,
    // and _current still looks them up by its id.
    gallery.removeIf([&](const Json& x) { return x.value("id", qint64(0)) == id; });
    return FakeResponse::json(Json::object());
  }
  return FakeResponse::error(404, QStringLiteral("not_found"));
}
