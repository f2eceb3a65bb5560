// The screens and titled windows of the X11 display, captured with ximagesrc.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <stdexcept>

#include "app/services/gst_live_media.h"

namespace {

// A null grab gives a null image. Otherwise the picture is fitted inside 320×180 with its shape
// kept: 1920×1200 becomes 288×180, and a picture smaller than the box is enlarged to it.
QImage thumb(const QPixmap& grab) {
  if (grab.isNull()) return {};
  return grab.toImage().scaled(320, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The 1 asks the server only to look the name up, not to create it, so a name nobody has interned
// gives XCB_ATOM_NONE, as does a failed request. property() takes that value and answers empty.
// The reply belongs to the caller, and free() accepts null.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return a;
}

// Reads a whole property in one request. The length limit counts 4-byte units, so 1 << 16 allows
// 262144 bytes and a longer value is cut there. A missing property, a failed request or a value of
// another type all come back as empty bytes.
QByteArray property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
  if (prop == XCB_ATOM_NONE) return {};
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1 << 16), nullptr);
  QByteArray out;
  if (r && r->type != XCB_ATOM_NONE)
    out = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
  free(r);
  return out;
}

// The system's names of outputs ("screen", "HDMI-1") mean nothing to a person choosing what to show.
QString screenName(int index, int count) {
  return count == 1 ? QStringLiteral("화면") : QStringLiteral("화면 %1").arg(index + 1);
}

// The two methods share nothing but the id text: list() writes all that a capture needs into it,
// and element() parses it back without asking the display again.
class X11Sources final : public CaptureSources {
 public:
  QList<ShareSource> list() override {
    if (!qGuiApp) throw std::runtime_error("no application");
    QList<ShareSource> out;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
      const qreal ratio = screen->devicePixelRatio();
      const QRect g = screen->geometry();
      const QRect px(int(g.x() * ratio), int(g.y() * ratio), int(g.width() * ratio), int(g.height() * ratio));
      ShareSource s;
      s.type = ShareSource::Type::screen;
      s.id = QStringLiteral("screen:%1,%2,%3,%4").arg(px.x()).arg(px.y()).arg(px.width()).arg(px.height());
      // The size before the append is this screen's zero-based index.
      s.name = screenName(int(out.size()), int(screens.size()));
      s.thumbnail = thumb(screen->grabWindow(0));
      out.append(s);
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // On a platform other than X11 there is no connection, and the list ends with the screens.
    if (!x11 || !x11->connection()) return out;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    // Without a window manager there is no client list: the top-level windows are the root's children.
    QList<xcb_window_t> windows;
    const QByteArray clients = property(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // The property is a packed array of 4-byte window ids. The bound admits only whole ones, so 10
    // bytes would give two ids.
    for (qsizetype i = 0; i + 4 <= clients.size(); i += 4)
      windows.append(*reinterpret_cast<const xcb_window_t*>(clients.constData() + i));
    if (windows.isEmpty()) {
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
      if (tree) {
        // The array lies inside the reply, so the ids are copied out before the reply is freed.
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
          windows.append(kids[i]);
        free(tree);
      }
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    for (xcb_window_t w : windows) {
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
      // A window may close after it was listed; its null reply then skips it. Unmapped windows are
      // skipped too, and so are override-redirect ones such as menus and tooltips.
      const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect;
      free(a);
      if (!viewable) continue;
      QByteArray title = property(c, w, netName, utf8);
      // Reached when the window has no _NET_WM_NAME of type UTF8_STRING, or when either atom does
      // not exist on this server.
      if (title.isEmpty()) title = property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
      ShareSource s;
      s.type = ShareSource::Type::window;
      s.id = QStringLiteral("window:%1").arg(w);
      s.name = QString::fromUtf8(title);
      if (primary) s.thumbnail = thumb(primary->grabWindow(WId(w)));
      out.append(s);
    }
    return out;
  }

  QString element(const ShareSource& source) override {
    const QString tail = QStringLiteral(" use-damage=false show-pointer=true ! video/x-raw,framerate=15/1");
    if (source.id.startsWith(QLatin1String("screen:"))) {
      const QStringList p = source.id.mid(7).split(u',');
      if (p.size() == 4) {
        const int x = p[0].toInt(), y = p[1].toInt(), w = p[2].toInt(), h = p[3].toInt();
        // Unreadable numbers parse as 0, so a bad size falls through to the throw. The end
        // coordinates are inclusive: a screen 1920 wide starting at x 1920 gives startx=1920 and
        // endx=3839.
        if (w > 0 && h > 0)
          return QStringLiteral("ximagesrc startx=%1 starty=%2 endx=%3 endy=%4")
                     .arg(x)
                     .arg(y)
                     .arg(x + w - 1)
                     .arg(y + h - 1) +
                 tail;
      }
    } else if (source.id.startsWith(QLatin1String("window:"))) {
      bool ok = false;
      const qulonglong xid = source.id.mid(7).toULongLong(&ok);
      // Zero is refused because ximagesrc takes it as no particular window.
      if (ok && xid) return QStringLiteral("ximagesrc xid=%1").arg(xid) + tail;
    }
    throw std::runtime_error("unknown source " + source.id.toStdString());
  }
};

}  // namespace

std::shared_ptr<CaptureSources> x11CaptureSources() {
  return std::make_shared<X11Sources>();
}
