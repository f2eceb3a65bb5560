#include "tests/support/fake_characters.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

#include "assets/presets.h"

namespace {

QString textOf(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

FakeResponse pngOf(const QByteArray& bytes) {
  return FakeResponse::bytes(bytes, "image/png");
}

FakeResponse signedOut() {
  return FakeResponse::error(401, QStringLiteral("unauthorized"));
}

}  // namespace

FakeCharacters::FakeCharacters(FakeServer& server, MeOf meOf) : _server(server), _meOf(std::move(meOf)) {
  _server.otherwise([this](const FakeRequest& r) { return _route(r); });
}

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

Json FakeCharacters::galleryEntry(qint64 id, const QString& name, qint64 uses, const QString& by, qint64 byId,
                                  bool mine) const {
  return Json{{"id", id},           {"name", name},   {"creator", {{"id", byId}, {"nickname", by}}},
              {"uses", uses},       {"mine", mine},   {"hidden", false},
              {"hasStrokes", true}, {"createdAt", id}};
}

Json FakeCharacters::presetRecord(const QString& id) {
  const std::string src = "preset:" + id.toStdString();
  const auto frame = [&] {
    return Json{
        {"layers", Json::array({Json{{"name", "레이어 1"}, {"src", src}, {"strokes", Json::array()}}})}};
  };
  return Json{{"v", 1},          {"w", 160},       {"h", 160},
              {"app", "mobile"}, {"derived", src}, {"frames", Json{{"stand", frame()}, {"walk", frame()}}}};
}

Json FakeCharacters::stored(Json record) {
  for (auto& [name, frame] : record["frames"].items())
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
  p.end();
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, "PNG");
  return out;
}

FakeResponse FakeCharacters::_presetPng(const QString& id, const QString& pose) {
  QFile f(presets::picturePath(id, pose));
  if (!presets::isId(id) || !f.open(QIODevice::ReadOnly))
    return FakeResponse::error(404, QStringLiteral("not_found"));
  return pngOf(f.readAll());
}

QString FakeCharacters::_presetFor(qint64 n) {
  const QStringList ids = presets::ids();
  return ids.value(int(n % ids.size()));
}

FakeResponse FakeCharacters::_charPng(const Json& me, const QString& pose) const {
  if (me.value("charVersion", 0) == 0) return FakeResponse::error(404, QStringLiteral("no_character"));
  const QString derived = strokes ? textOf(*strokes, "derived") : QString();
  if (derived.startsWith(QLatin1String("preset:"))) return _presetPng(derived.mid(7), pose);
  if (const qint64 source = me.value("charSource", qint64(0)); source > 0)
    return _presetPng(_presetFor(source), pose);
  return pngOf(figurePng(QColor(0x9A, 0xC8, 0xEB)));
}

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
}

FakeResponse FakeCharacters::_route(const FakeRequest& r) {
  static const QRegularExpression userPng(
      QStringLiteral("^/api/(?:users/\\d+|me)/character/(stand|walk)\\.png$"));
  static const QRegularExpression libPath(
      QStringLiteral("^/api/me/library/(\\d+)(?:/(use|strokes|stand\\.png|walk\\.png))?$"));
  static const QRegularExpression galPath(
      QStringLiteral("^/api/gallery/(\\d+)(?:/(use|report|strokes|stand\\.png|walk\\.png))?$"));
  const auto notFound = [] { return FakeResponse::error(404, QStringLiteral("not_found")); };
  const auto find = [](QList<Json>& list, qint64 id) -> Json* {
    for (Json& j : list)
      if (j.value("id", qint64(0)) == id) return &j;
    return nullptr;
  };
  Json* me = _meOf(r);
  if (!me) return signedOut();
  const QByteArray m = r.method;

  if (r.path == QLatin1String("/api/me/character") && m == "PUT") {
    const Json body = r.json();
    const Json rec = body.value("strokes", Json());
    const QString derived = textOf(rec, "derived");
    const bool preset = derived.startsWith(QLatin1String("preset:"));
    if (preset && !presets::ids().contains(derived.mid(7)))
      return FakeResponse::error(400, QStringLiteral("bad_preset"), QStringLiteral("없는 캐릭터예요"));
    strokes = rec;
    _becomes(*me, textOf(body, "name"), preset ? QStringLiteral("preset") : QStringLiteral("drawn"), 0,
             std::nullopt);
    for (Json& e : lib)
      e["isCurrent"] = false;
    return FakeResponse::json(*me);
  }
  if (r.path == QLatin1String("/api/me/character/strokes") && m == "GET") {
    if (!strokes) return FakeResponse::error(404, QStringLiteral("no_strokes"));
    return FakeResponse::json(stored(*strokes));
  }
  if (auto match = userPng.match(r.path); match.hasMatch() && m == "GET")
    return _charPng(*me, match.captured(1));

  if (r.path == QLatin1String("/api/me/library") && m == "GET") {
    if (libStatus != 200)
      return FakeResponse::error(libStatus, QStringLiteral("err"), QStringLiteral("잠깐 문제가 있어요"));
    Json body{{"items", Json::array()}};
    for (const Json& e : lib)
      body["items"].push_back(e);
    if (libHasMax) body["max"] = 30;
    return FakeResponse::json(body);
  }
  if (r.path == QLatin1String("/api/me/library") && m == "POST") {
    if (me->value("charVersion", 0) == 0) return FakeResponse::error(404, QStringLiteral("no_character"));
    for (Json& e : lib)
      e["isCurrent"] = false;
    const Json e = libEntry(nextId++, textOf(*me, "charName"), true, strokes.has_value(),
                            strokes ? textOf(*strokes, "derived") : QString(), textOf(*me, "charProv"));
    lib.prepend(e);
    return FakeResponse::json(e);
  }
  if (auto match = libPath.match(r.path); match.hasMatch()) {
    Json* e = find(lib, match.captured(1).toLongLong());
    if (!e) return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("없는 그림이에요"));
    const QString what = match.captured(2);
    const QString src = textOf(*e, "src");
    if (what.endsWith(QLatin1String(".png")))
      return _presetPng(src.startsWith(QLatin1String("preset:")) ? src.mid(7) : _presetFor(e->value("id", 0)),
                        what.chopped(4));
    if (what == QLatin1String("strokes")) {
      if (!e->value("hasStrokes", false)) return FakeResponse::error(404, QStringLiteral("no_strokes"));
      if (libStrokesStatus != 200) return FakeResponse::error(libStrokesStatus, QStringLiteral("err"));
      // A record over the entry's preset; a preset the app does not have leaves no base picture.
      return FakeResponse::json(stored(
          presetRecord(src.startsWith(QLatin1String("preset:")) ? src.mid(7) : QStringLiteral("cat"))));
    }
    if (what == QLatin1String("use") && m == "POST") {
      const qint64 id = e->value("id", 0);
      for (Json& x : lib)
        x["isCurrent"] = x.value("id", 0) == id;
      if (src.startsWith(QLatin1String("preset:"))) strokes = presetRecord(src.mid(7));
      _becomes(*me, textOf(*e, "name"), textOf(*e, "prov"), 0, std::nullopt);
      return FakeResponse::json(*me);
    }
    if (what.isEmpty() && m == "PUT") {
      (*e)["name"] = r.json().value("name", "");
      return FakeResponse::json(*e);
    }
    if (what.isEmpty() && m == "DELETE") {
      const qint64 id = e->value("id", 0);
      lib.removeIf([&](const Json& x) { return x.value("id", 0) == id; });
      return FakeResponse::json(Json::object());
    }
    return notFound();
  }

  if (r.path == QLatin1String("/api/gallery") && m == "GET") {
    QList<Json> list;
    if (r.query.queryItemValue(QStringLiteral("mine")) == QLatin1String("1")) {
      for (const Json& g : gallery)
        if (g.value("mine", false)) list.append(g);
      return FakeResponse::json(Json{{"items", list}});
    }
    list = gallery;
    const bool fresh = r.query.queryItemValue(QStringLiteral("sort")) == QLatin1String("new");
    std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
      return fresh ? a.value("id", 0) > b.value("id", 0) : a.value("uses", 0) > b.value("uses", 0);
    });
    const int from = r.query.queryItemValue(QStringLiteral("cursor")).toInt();
    const int limit = std::max(1, r.query.queryItemValue(QStringLiteral("limit")).toInt());
    Json body{{"items", Json::array()}, {"next", ""}, {"admin", false}};
    for (int i = from; i < list.size() && i < from + limit; ++i)
      body["items"].push_back(list[i]);
    if (from + limit < list.size()) body["next"] = std::to_string(from + limit);
    return FakeResponse::json(body);
  }
  if (r.path == QLatin1String("/api/gallery") && m == "POST") {
    const QString prov = textOf(*me, "charProv");
    if (prov == QLatin1String("preset"))
      return FakeResponse::error(400, QStringLiteral("preset_character"), QStringLiteral("서버의 말"));
    if (prov == QLatin1String("legacy"))
      return FakeResponse::error(400, QStringLiteral("legacy_character"), QStringLiteral("서버의 말"));
    if (prov != QLatin1String("drawn"))
      return FakeResponse::error(400, QStringLiteral("not_own_character"), QStringLiteral("서버의 말"));
    const Json g = galleryEntry(nextId++, textOf(r.json(), "name"), 0, textOf(*me, "nickname"),
                                me->value("id", qint64(0)), true);
    gallery.append(g);
    return FakeResponse::json(g);
  }
  if (auto match = galPath.match(r.path); match.hasMatch()) {
    const qint64 id = match.captured(1).toLongLong();
    Json* g = find(gallery, id);
    if (!g) return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("없는 캐릭터예요"));
    const QString what = match.captured(2);
    if (what.endsWith(QLatin1String(".png"))) return _presetPng(_presetFor(id), what.chopped(4));
    if (what == QLatin1String("report") && m == "POST") {
      if (reported.contains(id))
        return FakeResponse::error(409, QStringLiteral("already_reported"), QStringLiteral("서버의 말"));
      reported.insert(id);
      return FakeResponse::json(Json{{"hidden", false}});
    }
    if (what == QLatin1String("use") && m == "POST") {
      (*g)["uses"] = g->value("uses", 0) + 1;
      _becomes(*me, textOf(*g, "name"), QStringLiteral("gallery"), id, g->value("creator", Json()));
      return FakeResponse::json(*me);
    }
    if (what == QLatin1String("strokes")) return FakeResponse::json(stored(presetRecord(_presetFor(id))));
    if (what.isEmpty() && m == "DELETE") {
      gallery.removeIf([&](const Json& x) { return x.value("id", 0) == id; });
      return FakeResponse::json(Json::object());
    }
    return notFound();
  }
  return notFound();
}
