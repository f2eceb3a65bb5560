// A key combination grabbed on the X server for the whole desktop: its presses reach this program whichever
// window has the focus. Another program holding the same combination leaves it ungrabbed.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <vector>

class GlobalHotkey : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // keysym: the key's symbol ('o' for O); modifiers: X modifier bits (control 4, shift 1).
  GlobalHotkey(uint32_t keysym, uint16_t modifiers, QObject* parent = nullptr);
  ~GlobalHotkey() override;

  // Ctrl+Shift+O.
  static constexpr uint32_t kKeysymO = 0x006f;
  static constexpr uint16_t kControlShift = 0x0004 | 0x0001;

  bool grabbed() const { return _grabbed; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  void activated();

 private:
  uint8_t _keycode = 0;
  uint16_t _modifiers;
  bool _grabbed = false;
  std::vector<uint16_t> _variants;  // with Caps Lock and Num Lock on or off
};
