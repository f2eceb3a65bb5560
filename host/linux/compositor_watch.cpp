/*
 * Finds the screen's compositing-manager selection over Qt's own XCB connection and turns XFixes
 * reports about its owner into the lost signal. The constructor subscribes on behalf of a window
 * of its own and then installs the object as a native event filter, which picks out the reports
 * addressed to that window. _window also marks a made subscription: it stays 0 on each early
 * return, so the destructor has nothing to undo. present() uses none of this state and asks the
 * server afresh, waiting for its replies.
 */
#include "host/linux/compositor_watch.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>

namespace {

// Null without a QGuiApplication or when Qt runs on another platform such as Wayland.
xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The default screen's selection, as the display name gives the screen.
xcb_atom_t selectionAtom(xcb_connection_t* c) {
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  // A result of 0 means the display name could not be parsed. For ":0.1" the screen is 1 and the
  // atom _NET_WM_CM_S1.
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  // The 0 lets the server create the atom when no program has named it yet, so a compositor
  // started later is watched too.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
  const xcb_atom_t a = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(atom);
  return a;
}

}  // namespace

CompositorWatch::CompositorWatch(QObject* parent) : QObject(parent) {
  xcb_connection_t* c = connection();
  if (!c) return;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (!ext || !ext->present) return;
  // The extension answers nothing before its version is asked (Qt has asked already; asking again is free).
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  _selection = selectionAtom(c);
  if (_selection == XCB_ATOM_NONE) return;
  _eventBase = ext->first_event;
  // The events go to a window of our own: none of Qt's windows is involved.
  _window = xcb_generate_id(c);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, _window, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_xfixes_select_selection_input(c, _window, _selection,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  // Nothing above waits for a reply after the window is created, so without the flush the requests
  // could linger in the output buffer.
  xcb_flush(c);
  qGuiApp->installNativeEventFilter(this);
}

CompositorWatch::~CompositorWatch() {
  if (!_window) return;
  if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
  if (xcb_connection_t* c = connection()) {
    xcb_destroy_window(c, _window);
    xcb_flush(c);
  }
}

bool CompositorWatch::present() {
  xcb_connection_t* c = connection();
  if (!c) return false;
  const xcb_atom_t a = selectionAtom(c);
  if (a == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
  const bool found = owner && owner->owner != XCB_NONE;
  std::free(owner);
  return found;
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !_window) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The mask removes the bit that marks events sent by another client. The server assigns the
  // extension's first event number, so the type is compared relative to it.
  if ((event->response_type & 0x7f) != _eventBase + XCB_XFIXES_SELECTION_NOTIFY) return false;
  const auto* n = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
  if (n->window != _window || n->selection != _selection) return false;
  // A new owner taking over is no loss; the other two subtypes always are.
  if (n->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER || n->owner == XCB_NONE) emit lost();
  return true;
}
