/*
 * Grabs a key combination on the root window and emits activated() when its press arrives. The
 * constructor translates the keysym into a key code, grabs that code once for each state of the
 * lock keys, and installs the event filter only if every grab succeeded. _variants records the
 * granted modifier sets, so that a partial failure or the destructor releases just those.
 */
#include "host/linux/global_hotkey.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

namespace {

constexpr uint16_t kLock = XCB_MOD_MASK_LOCK;
constexpr uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr uint16_t kRelevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  return screen ? screen->root : XCB_NONE;
}

// The first key code whose unshifted symbol is keysym.
uint8_t keycodeOf(xcb_connection_t* c, uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const uint8_t first = setup->min_keycode;
  // Both ends count: key codes 8 to 255 make 248.
  const int count = setup->max_keycode - first + 1;
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, uint8_t(count)), nullptr);
  if (!map) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int per = map->keysyms_per_keycode;
  uint8_t found = 0;
  // The mapping holds per symbols for each key code, the unshifted one first. With per = 7, index
  // 14 belongs to the third key code, first + 2.
  for (int i = 0; i < count && !found; ++i)
    if (per > 0 && syms[i * per] == keysym) found = uint8_t(first + i);
  std::free(map);
  return found;
}

}  // namespace

GlobalHotkey::GlobalHotkey(uint32_t keysym, uint16_t modifiers, QObject* parent)
    : QObject(parent), _modifiers(modifiers) {
  xcb_connection_t* c = connection();
  if (!c) return;
  _keycode = keycodeOf(c, keysym);
  if (!_keycode) return;
  const xcb_window_t root = rootOf(c);
  bool all = true;
  // A grab matches the modifier state exactly. Control and Shift (5) alone would miss presses with
  // Caps Lock (7), Num Lock (21) or both (23).
  for (uint16_t extra : {uint16_t(0), kLock, kNumLock, uint16_t(kLock | kNumLock)}) {
    const uint16_t mods = uint16_t(modifiers | extra);
    // Checked, so that a grab another program holds shows as refused rather than silently missing.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, root, mods, _keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error) {
      all = false;
      std::free(error);
      break;
    }
    _variants.push_back(mods);
  }
  if (!all) {
    for (uint16_t mods : _variants)
      xcb_ungrab_key(c, _keycode, root, mods);
    _variants.clear();
    xcb_flush(c);
    return;
  }
  _grabbed = true;
  qGuiApp->installNativeEventFilter(this);
}

GlobalHotkey::~GlobalHotkey() {
  if (!_grabbed) return;
  if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
  if (xcb_connection_t* c = connection()) {
    const xcb_window_t root = rootOf(c);
    for (uint16_t mods : _variants)
      xcb_ungrab_key(c, _keycode, root, mods);
    xcb_flush(c);
  }
}

bool GlobalHotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
  // The state also carries lock keys and mouse buttons, which the mask removes: 7 with Caps Lock
  // counts as 5. An added Alt gives 13 and does not match.
  if (key->detail != _keycode || (key->state & kRelevant) != (_modifiers & kRelevant)) return false;
  emit activated();
  // True ends the handling here, so Qt does not also deliver the press to a widget.
  return true;
}
