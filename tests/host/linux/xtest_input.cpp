/*
 * Sends synthetic pointer and key events through XTest on Qt's X connection, and opens separate
 * connections to act as other X clients. Each input call ends in sync(), so the server has handled
 * it and Qt has processed the events pending by then. BareWindow and CompositorClaim own their
 * connection and window until destruction.
 */
#include "tests/host/linux/xtest_input.h"

#include <QGuiApplication>
// Xlib after Qt: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

Display* display() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->display() : nullptr;
}

}  // namespace

void xtest::moveTo(int x, int y) {
  // Screen -1 means the screen the pointer is on.
  XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
  sync();
}

void xtest::button(unsigned b, bool down) {
  XTestFakeButtonEvent(display(), b, down ? True : False, CurrentTime);
  sync();
}

void xtest::key(uint32_t keysym, bool down) {
  // XTest takes keycodes, so the symbol is looked up in the current keyboard map. No modifier is
  // added: a shifted symbol needs its own Shift press.
  XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), keysym), down ? True : False, CurrentTime);
  sync();
}

void xtest::sync() {
  // False keeps the queued events, which Qt must still receive in the next step.
  XSync(display(), False);
  QCoreApplication::processEvents();
}

xtest::BareWindow::BareWindow(int x, int y, int w, int h) {
  Display* d = XOpenDisplay(nullptr);
  _display = d;
  if (!d) return;
  const int screen = DefaultScreen(d);
  XSetWindowAttributes a{};
  // Keeps a window manager from framing or moving the window, so it stays at exactly x, y.
  a.override_redirect = True;
  a.background_pixel = BlackPixel(d, screen);
  a.event_mask = ButtonPressMask | StructureNotifyMask;
  _window = XCreateWindow(d, RootWindow(d, screen), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  XMapWindow(d, _window);
  XSync(d, False);
}

xtest::BareWindow::~BareWindow() {
  if (auto* d = static_cast<Display*>(_display)) {
    XDestroyWindow(d, _window);
    XCloseDisplay(d);
  }
}

void xtest::BareWindow::_drain() {
  auto* d = static_cast<Display*>(_display);
  if (!d) return;
  // The round trip brings in the events the server has already produced, so the loop below can
  // count them without blocking.
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ButtonPress) ++_presses;
    if (e.type == MapNotify) _mapped = true;
  }
}

int xtest::BareWindow::presses() {
  _drain();
  return _presses;
}

bool xtest::BareWindow::mapped() {
  _drain();
  return _mapped;
}

xtest::CompositorClaim::CompositorClaim() {
  Display* d = XOpenDisplay(nullptr);
  _display = d;
  if (!d) return;
  _window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // The selection belongs to this window, so destroying it also ends the claim.
  XSetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False), _window, CurrentTime);
  XSync(d, False);
}

xtest::CompositorClaim::~CompositorClaim() {
  if (auto* d = static_cast<Display*>(_display)) {
    XDestroyWindow(d, _window);
    XCloseDisplay(d);
  }
}
