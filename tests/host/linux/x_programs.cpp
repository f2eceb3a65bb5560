/*
 * Runs desktop programs such as a window manager as child processes and reads window positions and
 * pixels back from the X server. A Program counts as running once its process lives, its X
 * selection has an owner and its optional extra check holds; the constructor and kill() wait on
 * those same conditions. The queries share Qt's own XCB connection, so they need a
 * QGuiApplication, and without an X11 platform they report no owner, no frame and a null point.
 */
#include "tests/host/linux/x_programs.h"

#include <xcb/xcb.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>

#include "tests/support/spin.h"

namespace {

constexpr int kUpMs = 10000;

xcb_connection_t* connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The 0 passed for only_if_exists makes the server create an unknown name, so an atom comes back
// even before a program has used it. A failed reply gives XCB_ATOM_NONE. XCB replies are malloc'ed
// and belong to the caller, and free accepts null.
xcb_atom_t atomOf(xcb_connection_t* c, const QByteArray& name) {
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
  const xcb_atom_t a = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(atom);
  return a;
}

xcb_window_t ownerOf(const QByteArray& selection) {
  xcb_connection_t* c = connection();
  if (!c) return XCB_NONE;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atomOf(c, selection)), nullptr);
  const xcb_window_t w = owner ? owner->owner : xcb_window_t(XCB_NONE);
  std::free(owner);
  return w;
}

// A window manager takes its selection well before it manages windows, and windows mapped in between stay
// unmapped for good (openbox drops their requests). It is up once a window of ours mapped now is framed.
bool managing() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_window_t probe = xcb_generate_id(c);
  // The probe leaves override_redirect unset, so its map request goes to the window manager, which
  // puts it inside a frame window. Its parent then stops being the root, and that is the sign
  // polled for below.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c, probe);
  xcb_flush(c);
  // A probe mapped too early is never framed, so each one gets only 500 ms. The constructor's wait
  // then calls this again with a new probe.
  const bool framed = spinUntil(
      [&] {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
        const bool reparented = t && t->parent != root;
        std::free(t);
        return reparented;
      },
      500);
  xcb_destroy_window(c, probe);
  xcb_flush(c);
  return framed;
}

}  // namespace

QPoint xtest::screenPosition(unsigned long window) {
  xcb_connection_t* c = connection();
  if (!c) return {};
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // Translates the window's own (0, 0) into root coordinates, which stays right when a window
  // manager has put the window inside a frame.
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, xcb_window_t(window), root, 0, 0), nullptr);
  const QPoint p = at ? QPoint(at->dst_x, at->dst_y) : QPoint();
  std::free(at);
  return p;
}

bool xtest::selectionOwned(const QByteArray& selection) {
  return ownerOf(selection) != XCB_NONE;
}

xtest::Program::Program(const QString& program, const QStringList& args, const QByteArray& selection,
                        std::function<bool()> up)
    : _selection(selection), _up(std::move(up)) {
  _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _process.setStandardOutputFile(QProcess::nullDevice());
  _process.start(program, args);
  // A failed start or a timeout is not reported here; the caller has to ask running().
  if (_process.waitForStarted(kUpMs)) spinUntil([&] { return running(); }, kUpMs);
}

xtest::Program::~Program() {
  kill();
}

bool xtest::Program::running() const {
  // The order matters: _up comes last because managing() maps a window and may spin for 500 ms,
  // which is pointless before the selection is owned.
  return _process.state() == QProcess::Running && selectionOwned(_selection) && (!_up || _up());
}

void xtest::Program::kill() {
  if (_process.state() == QProcess::NotRunning) return;
  _process.terminate();
  // Asks politely first and kills only after the time limit.
  if (!_process.waitForFinished(kUpMs)) {
    _process.kill();
    _process.waitForFinished(kUpMs);
  }
  // The server drops the ownership when it closes the dead client's connection, which can come
  // after the process exit. Without this wait a selectionOwned() right after kill() could still be
  // true.
  spinUntilOr(
      "the ended program's selection to lose its owner", [&] { return !selectionOwned(_selection); }, kUpMs);
}

std::unique_ptr<xtest::Program> xtest::startWindowManager() {
  // S0 stands for screen 0, the same screen whose root managing() compares with.
  return std::make_unique<Program>(QStringLiteral("openbox"), QStringList{QStringLiteral("--sm-disable")},
                                   QByteArray("WM_S0"), &managing);
}

std::unique_ptr<xtest::Program> xtest::startCompositor() {
  return std::make_unique<Program>(QStringLiteral("xcompmgr"), QStringList{}, QByteArray("_NET_WM_CM_S0"));
}

QImage xtest::screenPixels(const QRect& rect) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  // Window id 0 grabs from the whole screen rather than from one widget. The fixed RGB32 format
  // lets tests compare pixels without regard to the grab's own format.
  return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

void xtest::savePixels(const QImage& image, const QString& name) {
  const QString dir = QStringLiteral(POND_SCREENS_DIR);
  QDir().mkpath(dir);
  image.save(dir + u'/' + name + QStringLiteral(".png"));
}
