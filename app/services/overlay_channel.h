// The app's side of the overlay channel: one operation per host method the app uses, each reading the
// host's answer into a small record, and the handler of the host's two events. A host without the channel
// never stops the app: every such failure answers none and writes one "[overlay]" line to the process's
// console (never to the app log). An answer of the wrong kind is a fault that reaches the caller.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

#include "engine/overlay_answers.h"
#include "engine/overlay_protocol.h"

// The window mode asked of the host when the overlay goes on, by the host's alpha code.
enum class AlphaMode : int32_t { accent = 0, layeredAccent = overlay_protocol::kAlphaLayeredAccent };

// The host broke the channel's layout: an answer, or a field of it, of the wrong kind.
class OverlayFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OverlayChannel {
 public:
  using OverlayResult = overlay_protocol::OverlayResult;
  using WorkArea = overlay_protocol::WorkArea;
  using CursorPos = overlay_protocol::CursorPos;
  using Region = overlay_protocol::Region;
  using Console = std::function<void(const QString& line)>;

  static inline const QString kMissingNote = QStringLiteral(" — 채널 없음(이 판에는 오버레이가 없다)");

  static QCoro::Task<OverlayResult> setOverlay(bool on, AlphaMode mode = AlphaMode::accent);
  // The host's flag; false when there is no answer.
  static QCoro::Task<bool> setClickThrough(bool on);
  static QCoro::Task<bool> setFocusable(bool on);
  // Never fails, whatever the host does.
  static QCoro::Task<> notify(QString title, QString body);
  // None when cancelled, too small, or without a host.
  static QCoro::Task<std::optional<Region>> pickRegion();
  // The bytes of a JPEG picture, or none.
  static QCoro::Task<std::optional<QByteArray>> captureRegion(int x, int y, int w, int h, int maxW,
                                                              int quality);
  static QCoro::Task<std::optional<CursorPos>> getCursor();
  static QCoro::Task<std::optional<bool>> isRemoteSession();

  // Installs the handler of the host's calls, once; each is answered with an empty success.
  static void listen();
  static inline std::function<void()> onHotkey;
  static inline std::function<void()> onWorkAreaChanged;

  // Where the "[overlay]" lines go: standard error unless replaced. Returns the one before.
  static Console setConsole(Console console);
  // The slots and the listening flag as the process began.
  static void reset();

 private:
  enum class Expect { flag, map, any };
  static QCoro::Task<engine::Value> _invoke(const char* method, engine::Value arguments, Expect expect);
};
