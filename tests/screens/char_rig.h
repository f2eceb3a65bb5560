// The character page over a signed-in session and a fake server that keeps a character, a library and a
// gallery, with the ways a person acts on the page.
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
#include "app/screens/character_gallery_grid.h"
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
#include "tests/support/fake_characters.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

// A person at the character page in a window of its own: what they find on it and how they act on it.
class CharPageHands {
 public:
  // A new page on the session, in a new window, its first loads answered.
  void showPage(Session& session, FakeRuntime& rt, const QList<ToastMsg>& toasts, QSize size) {
    host = nullptr;
    window.reset();
    clock = &rt.clock;
    seenToasts = &toasts;
    window = std::make_unique<QWidget>();
    new Ticker(rt.runtime, window.get());
    auto* box = new QVBoxLayout(window.get());
    box->setContentsMargins(0, 0, 0, 0);
    host = new OverlayHost(window.get());
    box->addWidget(host);
    page = new CharacterScreen(session, rt.runtime);
    host->setBase(page);
    window->resize(size);
    window->show();
    ASSERT_TRUE(spinUntil([&] {
      return size_t(page->presets().size()) == presets::list().size() && !page->galleryLoading() &&
             !page->lib().loading;
    }));
    pump();
  }
  void closePage() {
    delete page.data();
    UiRig::settle();
  }
  // The page and its popups go while the session and the fake clock still live.
  void closeWindow() {
    closePage();
    delete host;
    host = nullptr;
    UiRig::settle();
  }

  // Lets answers in flight arrive and the page follow them.
  void pump() {
    for (int i = 0; i < 15; ++i)
      QCoreApplication::processEvents();
    UiRig::settle();
  }
  void advance(qint64 ms) {
    clock->advance(ms);
    UiRig::settle();
  }

  // ---- what a person finds on the page ----
  QList<CharTile*> presetTiles() const { return tilesIn(0); }
  // The library's tiles in its order, of the entries in and near sight.
  QList<CharTile*> libTiles() const {
    QList<CharTile*> out;
    if (auto* grid = page->findChild<GalleryGrid*>(QStringLiteral("library")))
      for (int i = 0; i < grid->count(); ++i)
        if (CharTile* t = grid->tileAt(i)) out.append(t);
    return out;
  }
  GalleryGrid* galleryGrid() const { return page->findChild<GalleryGrid*>(QStringLiteral("gallery")); }
  // The tile of gallery entry i, scrolled into sight as a person would.
  CharTile* galleryTile(int i) const {
    GalleryGrid* grid = galleryGrid();
    if (!grid) return nullptr;
    const QRect cell = grid->cellRect(i);
    if (QScrollArea* area = page->scrollArea()) {
      const QPoint c = grid->mapTo(area->widget(), cell.center());
      area->ensureVisible(c.x(), c.y(), cell.width() / 2 + 8, cell.height() / 2 + 8);
    }
    QCoreApplication::processEvents();
    return grid->tileAt(i);
  }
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
  // A label or an empty list's note showing the text.
  bool shows(const QString& text) const {
    for (QLabel* l : window->findChildren<QLabel*>())
      if (l->text() == text && l->isVisibleTo(window.get())) return true;
    for (EmptyNote* n : window->findChildren<EmptyNote*>())
      if (n->text() == text && n->isVisibleTo(window.get())) return true;
    return false;
  }
  bool shows(const QString& text, QWidget* in) const {
    for (QLabel* l : in->findChildren<QLabel*>())
      if (l->text() == text) return true;
    for (EmptyNote* n : in->findChildren<EmptyNote*>())
      if (n->text() == text) return true;
    return false;
  }
  bool toasted(const QString& text) const {
    for (const ToastMsg& t : *seenToasts)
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
  // Scrolls down to the drawing card, which makes its canvas and tools as it comes into sight.
  void openPad() {
    reveal(page->padCard());
    pump();
  }
  // Draws a short stroke on the pad's canvas.
  void drawStroke() {
    openPad();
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

  std::unique_ptr<QWidget> window;
  OverlayHost* host = nullptr;
  QPointer<CharacterScreen> page;
  FakeClock* clock = nullptr;
  const QList<ToastMsg>* seenToasts = nullptr;
};

class CharPageTest : public SessionTest, public CharPageHands {
 protected:
  CharPageTest() {
    DrawDocs::reset();
    meJson["nickname"] = "미나";
  }
  ~CharPageTest() override {
    closeWindow();
    DrawDocs::reset();
  }

  // Signed in, the page open in a window and its first loads answered.
  void openPage(QSize size = QSize(420, 760)) {
    startSignedIn();
    showPage(size);
  }
  // A new page on the same session, in a new window.
  void showPage(QSize size = QSize(420, 760)) { CharPageHands::showPage(*s, rt, toasts, size); }

  FakeCharacters st{server, [this](const FakeRequest&) { return &meJson; }};
};
