// The character page over a signed-in session and a fake server that keeps a character, a library and a
// gallery the way the real one does (the same preset ids), with the ways a person acts on the page.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "app/core/prefs.h"
#include "app/draw/draw_docs.h"
#include "app/screens/character_rules.h"
#include "app/screens/character_screen.h"
#include "app/screens/character_tile.h"
#include "app/ui/anim.h"
#include "app/ui/draw_canvas.h"
#include "app/ui/overlay_host.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "assets/presets.h"
#include "tests/state/session_rig.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

// The server's side of characters: the own character and its stroke record, the library and the gallery.
struct CharServerState {
  std::optional<Json> strokes;  // the current character's record
  QList<Json> lib;
  bool libHasMax = true;
  int libStatus = 200;         // anything else: the library answers this error
  int libStrokesStatus = 200;  // likewise for an entry's stroke record
  QList<Json> gallery;         // every published character, mine included
  QSet<qint64> reported;
  qint64 nextId = 100;
  qint64 nowSec = 1'700'000'000;
};

class CharPageTest : public SessionTest {
 protected:
  CharPageTest() {
    DrawDocs::reset();
    meJson["nickname"] = "미나";
    _routes();
  }
  ~CharPageTest() override {
    closePage();
    delete host;
    UiRig::settle();
    DrawDocs::reset();
  }

  // Signed in, the page open in a window and its first loads answered.
  void openPage(QSize size = QSize(420, 760)) {
    startSignedIn();
    showPage(size);
  }
  // A new page on the same session, in a new window.
  void showPage(QSize size = QSize(420, 760)) {
    host = nullptr;
    window.reset();
    window = std::make_unique<QWidget>();
    new Ticker(rt.runtime, window.get());
    auto* box = new QVBoxLayout(window.get());
    box->setContentsMargins(0, 0, 0, 0);
    host = new OverlayHost(window.get());
    box->addWidget(host);
    page = new CharacterScreen(*s, rt.runtime);
    host->setBase(page);
    window->resize(size);
    window->show();
    ASSERT_TRUE(until([&] {
      return size_t(page->presets().size()) == presets::list().size() && !page->galleryLoading() &&
             !page->lib().loading;
    }));
    pump();
  }
  void closePage() {
    delete page.data();
    UiRig::settle();
  }

  // Lets answers in flight arrive and the page follow them.
  void pump() {
    for (int i = 0; i < 3; ++i)
      settleHttp();
    UiRig::settle();
  }
  void advance(qint64 ms) {
    rt.clock.advance(ms);
    UiRig::settle();
  }

  // ---- what a person finds on the page ----
  QList<CharTile*> presetTiles() const { return tilesIn(0); }
  QList<CharTile*> libTiles() const { return tilesIn(1); }
  QList<CharTile*> galleryTiles() const { return tilesIn(2); }
  QList<CharTile*> tilesIn(int grid) const {
    QList<TileGrid*> grids = page->findChildren<TileGrid*>();
    std::sort(grids.begin(), grids.end(), [&](TileGrid* a, TileGrid* b) {
      return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
    });
    return grids.value(grid) ? grids[grid]->tiles() : QList<CharTile*>();
  }
  CharTile* tileNamed(const QList<CharTile*>& tiles, const QString& name) const {
    for (CharTile* t : tiles)
      if (t->name() == name) return t;
    return nullptr;
  }
  template <class W = QAbstractButton>
  W* button(const QString& text, QWidget* in = nullptr) const {
    for (W* b : (in ? in : static_cast<QWidget*>(window.get()))->findChildren<W*>())
      if (b->text() == text && b->isVisibleTo(window.get())) return b;
    return nullptr;
  }
  bool shows(const QString& text) const {
    for (QLabel* l : window->findChildren<QLabel*>())
      if (l->text() == text && l->isVisibleTo(window.get())) return true;
    return false;
  }
  bool shows(const QString& text, QWidget* in) const {
    for (QLabel* l : in->findChildren<QLabel*>())
      if (l->text() == text) return true;
    return false;
  }
  bool toasted(const QString& text) const {
    for (const ToastMsg& t : toasts)
      if (t.text == text) return true;
    return false;
  }

  // ---- acting as a person ----
  void reveal(QWidget* w) {
    if (page && page->isAncestorOf(w)) page->scrollArea()->ensureWidgetVisible(w, 0, 40);
    UiRig::settle();
  }
  void clickAt(QWidget* w, QPoint at) {
    reveal(w);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window.get(), at));
    UiRig::settle();
  }
  void click(QWidget* w) { clickAt(w, w->rect().center()); }
  void longPress(CharTile* tile) {
    reveal(tile);
    const QPoint at = tile->mapTo(window.get(), tile->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    advance(CharTile::kLongPressMs);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    UiRig::settle();
  }
  void clickMore(CharTile* tile) { clickAt(tile, tile->moreRect().center().toPoint()); }
  // A row of the open sheet, by its label.
  void choose(const QString& label) {
    advance(400);  // the sheet slides in
    Popup* top = host->top();
    ASSERT_NE(top, nullptr);
    QAbstractButton* row = button(label, top);
    ASSERT_NE(row, nullptr) << label.toStdString();
    click(row);
  }
  // Types into the open dialog's field and presses its button.
  void typeAndPress(const QString& text, const QString& buttonLabel) {
    advance(400);  // the dialog fades in
    Popup* top = host->top();
    ASSERT_NE(top, nullptr);
    auto* edit = top->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(edit, &e);
    UiRig::settle();
    QAbstractButton* b = button(buttonLabel, top);
    ASSERT_NE(b, nullptr);
    click(b);
  }
  // Draws a short stroke on the pad's canvas.
  void drawStroke() {
    auto* canvas = page->findChild<DrawCanvas*>();
    reveal(canvas);
    const QPoint a = canvas->mapTo(window.get(), QPoint(80, 80)),
                 b = canvas->mapTo(window.get(), QPoint(160, 180));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, a);
    advance(16);
    QTest::mouseMove(window->windowHandle(), b);
    advance(16);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, b);
    UiRig::settle();
  }
  // The whole scrolling column, as a person scrolling through it would see it.
  QImage shoot(const QString& name) {
    UiRig::settle();
    return saveScreen(*page->scrollArea()->widget(), name);
  }

  // ---- the server's records ----
  Json libEntry(qint64 id, const QString& name, bool current = false, bool strokes = true,
                const QString& src = {}, const QString& prov = QStringLiteral("drawn")) {
    return Json{
        {"id", id},         {"name", name},           {"prov", prov},          {"src", src},
        {"charVersion", 3}, {"createdAt", st.nowSec}, {"hasStrokes", strokes}, {"isCurrent", current}};
  }
  Json galleryEntry(qint64 id, const QString& name, qint64 uses, const QString& by = QStringLiteral("도토리"),
                    bool mine = false) {
    return Json{
        {"id", id},           {"name", name},   {"creator", {{"id", mine ? kMe : 50}, {"nickname", by}}},
        {"uses", uses},       {"mine", mine},   {"hidden", false},
        {"hasStrokes", true}, {"createdAt", id}};
  }
  static QByteArray png(QColor colour) {
    QImage image(160, 160, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(QPen(Qt::black, 4));
    p.drawEllipse(QRectF(40, 30, 80, 110));
    p.end();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return out;
  }

  CharServerState st;
  std::unique_ptr<QWidget> window;
  OverlayHost* host = nullptr;
  QPointer<CharacterScreen> page;

 private:
  // A record as the server gives it back: every frame carries the size.
  static Json stored(Json record) {
    for (auto& [name, frame] : record["frames"].items())
      frame = Json{{"w", 160}, {"h", 160}, {"layers", frame.value("layers", Json::array())}};
    return record;
  }
  static FakeResponse pngOf(const QByteArray& bytes) { return FakeResponse::bytes(bytes, "image/png"); }
  // The picture of a record: its preset's frame, else a plain figure.
  FakeResponse _charPng(const QString& pose) {
    const QString derived = st.strokes ? models::asStr(st.strokes->value("derived", Json())) : QString();
    if (derived.startsWith(QLatin1String("preset:"))) {
      QFile f(presets::picturePath(derived.mid(7), pose));
      if (f.open(QIODevice::ReadOnly)) return pngOf(f.readAll());
    }
    if (meJson.value("charVersion", 0) == 0) return FakeResponse::error(404, QStringLiteral("no_character"));
    return pngOf(png(QColor(0x9A, 0xC8, 0xEB)));
  }
  Json* _find(QList<Json>& list, qint64 id) {
    for (Json& j : list)
      if (j.value("id", qint64(0)) == id) return &j;
    return nullptr;
  }
  void _becomes(const QString& name, const QString& prov, qint64 source, std::optional<Json> by) {
    meJson["charVersion"] = meJson.value("charVersion", 0) + 1;
    meJson["charName"] = name;
    meJson["charProv"] = prov;
    meJson["charSource"] = source;
    if (by)
      meJson["charBy"] = *by;
    else
      meJson.erase("charBy");
  }
  void _routes();
};

inline void CharPageTest::_routes() {
  server.on("PUT", "/api/me/character", [this](const FakeRequest& r) {
    const Json body = r.json();
    const Json rec = body.value("strokes", Json());
    const QString derived = models::asStr(rec.value("derived", Json()));
    if (derived.startsWith(QLatin1String("preset:")) && !presets::ids().contains(derived.mid(7)))
      return FakeResponse::error(400, QStringLiteral("bad_preset"), QStringLiteral("없는 캐릭터예요"));
    st.strokes = rec;
    const bool preset = derived.startsWith(QLatin1String("preset:"));
    _becomes(models::asStr(body.value("name", Json())),
             preset ? QStringLiteral("preset") : QStringLiteral("drawn"), 0, std::nullopt);
    for (Json& e : st.lib)
      e["isCurrent"] = false;
    return FakeResponse::json(meJson);
  });
  server.on("GET", "/api/me/character/strokes", [this](const FakeRequest&) {
    if (!st.strokes) return FakeResponse::error(404, QStringLiteral("no_strokes"));
    return FakeResponse::json(stored(*st.strokes));
  });
  server.on("GET", "/api/me/library", [this](const FakeRequest&) {
    if (st.libStatus != 200)
      return FakeResponse::error(st.libStatus, QStringLiteral("err"), QStringLiteral("잠깐 문제가 있어요"));
    Json body{{"items", Json::array()}};
    for (const Json& e : st.lib)
      body["items"].push_back(e);
    if (st.libHasMax) body["max"] = 30;
    return FakeResponse::json(body);
  });
  server.on("POST", "/api/me/library", [this](const FakeRequest&) {
    if (meJson.value("charVersion", 0) == 0) return FakeResponse::error(404, QStringLiteral("no_character"));
    for (Json& e : st.lib)
      e["isCurrent"] = false;
    const QString derived = st.strokes ? models::asStr(st.strokes->value("derived", Json())) : QString();
    Json e = libEntry(st.nextId++, models::asStr(meJson.value("charName", Json())), true,
                      st.strokes.has_value(), derived, models::asStr(meJson.value("charProv", Json())));
    st.lib.prepend(e);
    return FakeResponse::json(e);
  });
  server.on("GET", "/api/gallery", [this](const FakeRequest& r) {
    QList<Json> list;
    if (r.query.queryItemValue(QStringLiteral("mine")) == QLatin1String("1")) {
      for (const Json& g : st.gallery)
        if (g.value("mine", false)) list.append(g);
      return FakeResponse::json(Json{{"items", list}});
    }
    list = st.gallery;
    const bool fresh = r.query.queryItemValue(QStringLiteral("sort")) == QLatin1String("new");
    std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
      return fresh ? a.value("id", 0) > b.value("id", 0) : a.value("uses", 0) > b.value("uses", 0);
    });
    const int from = r.query.queryItemValue(QStringLiteral("cursor")).toInt();
    const int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt();
    Json body{{"items", Json::array()}, {"next", ""}, {"admin", false}};
    for (int i = from; i < list.size() && i < from + limit; ++i)
      body["items"].push_back(list[i]);
    if (from + limit < list.size()) body["next"] = std::to_string(from + limit);
    return FakeResponse::json(body);
  });
  server.on("POST", "/api/gallery", [this](const FakeRequest& r) {
    const QString prov = models::asStr(meJson.value("charProv", Json()));
    if (prov == QLatin1String("preset"))
      return FakeResponse::error(400, QStringLiteral("preset_character"), QStringLiteral("서버의 말"));
    if (prov != QLatin1String("drawn"))
      return FakeResponse::error(400, QStringLiteral("not_own_character"), QStringLiteral("서버의 말"));
    Json g = galleryEntry(st.nextId++, models::asStr(r.json().value("name", Json())), 0,
                          QStringLiteral("미나"), true);
    st.gallery.append(g);
    return FakeResponse::json(g);
  });
  server.otherwise([this](const FakeRequest& r) {
    static const QRegularExpression userPng(
        QStringLiteral("^/api/(?:users/\\d+|me)/character/(stand|walk)\\.png$"));
    static const QRegularExpression lib(
        QStringLiteral("^/api/me/library/(\\d+)(?:/(use|strokes|stand\\.png|walk\\.png))?$"));
    static const QRegularExpression gal(
        QStringLiteral("^/api/gallery/(\\d+)(?:/(use|report|strokes|stand\\.png|walk\\.png))?$"));
    if (auto m = userPng.match(r.path); m.hasMatch() && r.method == "GET") return _charPng(m.captured(1));
    if (auto m = lib.match(r.path); m.hasMatch()) {
      Json* e = _find(st.lib, m.captured(1).toLongLong());
      if (!e) return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("없는 그림이에요"));
      const QString what = m.captured(2);
      if (what.endsWith(QLatin1String(".png"))) return pngOf(png(QColor(0xF6, 0xC8, 0x5F)));
      if (what == QLatin1String("strokes")) {
        if (!e->value("hasStrokes", false)) return FakeResponse::error(404, QStringLiteral("no_strokes"));
        if (st.libStrokesStatus != 200)
          return FakeResponse::error(st.libStrokesStatus, QStringLiteral("err"));
        // A record over the entry's preset; a preset the app does not have leaves no base picture.
        const QString src = models::asStr(e->value("src", Json()));
        return FakeResponse::json(stored(character_screen::presetRecord(
            src.startsWith(QLatin1String("preset:")) ? src.mid(7) : QStringLiteral("cat"))));
      }
      if (what == QLatin1String("use")) {
        const Json entry = *e;
        for (Json& x : st.lib)
          x["isCurrent"] = x.value("id", 0) == entry.value("id", 0);
        _becomes(models::asStr(entry.value("name", Json())), models::asStr(entry.value("prov", Json())), 0,
                 std::nullopt);
        return FakeResponse::json(meJson);
      }
      if (r.method == "PUT") {
        (*e)["name"] = r.json().value("name", "");
        return FakeResponse::json(*e);
      }
      if (r.method == "DELETE") {
        const qint64 id = e->value("id", 0);
        st.lib.removeIf([&](const Json& x) { return x.value("id", 0) == id; });
        return FakeResponse::json(Json::object());
      }
    }
    if (auto m = gal.match(r.path); m.hasMatch()) {
      const qint64 id = m.captured(1).toLongLong();
      Json* g = _find(st.gallery, id);
      if (!g) return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("없는 캐릭터예요"));
      const QString what = m.captured(2);
      if (what.endsWith(QLatin1String(".png"))) return pngOf(png(QColor(0xB8, 0xE0, 0xA8)));
      if (what == QLatin1String("report")) {
        if (st.reported.contains(id))
          return FakeResponse::error(409, QStringLiteral("already_reported"), QStringLiteral("서버의 말"));
        st.reported.insert(id);
        return FakeResponse::json(Json{{"hidden", false}});
      }
      if (what == QLatin1String("use")) {
        _becomes(models::asStr(g->value("name", Json())), QStringLiteral("gallery"), id,
                 g->value("creator", Json()));
        return FakeResponse::json(meJson);
      }
      if (what == QLatin1String("strokes"))
        return FakeResponse::json(stored(character_screen::presetRecord(QStringLiteral("frog"))));
      if (r.method == "DELETE") {
        st.gallery.removeIf([&](const Json& x) { return x.value("id", 0) == id; });
        return FakeResponse::json(Json::object());
      }
    }
    return FakeResponse::error(404, QStringLiteral("not_found"));
  });
}
