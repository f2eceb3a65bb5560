// What the session and its screens ask of the media, share, notification, update and desktop services
// below them.
//
// Each service is an interface whose answers do nothing (and say no), so the session runs before the
// service's own code lands; that code derives from the interface and the app's entry hands it in. The two
// share objects are concrete: their logic always runs, on what they were given below them.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/event_stream.h"
#include "app/core/json.h"
#include "app/core/notif_book.h"
#include "app/services/live_share.h"
#include "app/services/screen_share.h"
#include "app/services/update_service_io.h"

// Desktop notifications and the questions around them.
class AppNotifyService {
 public:
  virtual ~AppNotifyService() = default;
  // Shows the post when its alert flag is set.
  virtual void post(const NotifPost&) {}
  // Withdraws one shown notification, or all of them.
  virtual void cancel(qint64) {}
  virtual QCoro::Task<> cancelAll() { co_return; }
  // Whether the system lets the app notify.
  virtual QCoro::Task<bool> enabled() { co_return false; }
  virtual QCoro::Task<bool> requestPermission() { co_return false; }
  virtual QCoro::Task<bool> startKeepAlive() { co_return false; }
  virtual QCoro::Task<> stopKeepAlive() { co_return; }
  // Opens the system's notification settings; false when there are none to open.
  virtual QCoro::Task<bool> openSettings() { co_return false; }
  // The operating system's version text.
  virtual QCoro::Task<QString> osString();
};

// The one voice player: one clip at a time; its listeners hear of every change of the clip, its position
// and its length.
class VoicePlayerService {
 public:
  virtual ~VoicePlayerService() = default;
  // The clip playing or being prepared, "" when none.
  virtual const QString& id() const;
  // Where the clip stands, and its length as the player reported it (0 until known).
  virtual qint64 positionMs() const { return 0; }
  virtual qint64 durationMs() const { return 0; }
  // Stops any clip and plays these bytes; completes when playback started (failures are only logged).
  virtual QCoro::Task<> playBytes(QString, QByteArray, QString, QString) { co_return; }
  virtual QCoro::Task<> stop() { co_return; }

  struct Changed {};
  [[nodiscard]] StreamSubscription listen(std::function<void()> fn) const {
    return _changes.listen([fn = std::move(fn)](const Changed&) { fn(); });
  }

 protected:
  void tellChanged() const { _changes.publish(Changed{}); }

 private:
  mutable EventStream<Changed> _changes;
};

// The self-update of the installed program.
class WinUpdateService {
 public:
  virtual ~WinUpdateService() = default;
  // Checks the server's base address for a newer build than this one and applies it; never throws.
  virtual QCoro::Task<> checkAndApply(QString, qint64) { co_return; }
};

// The window mode: the window, or desktop while the characters walk over the desktop.
enum class WindowMode { window, desktop };
class DesktopModeService {
 public:
  virtual ~DesktopModeService() = default;
  virtual WindowMode mode() const { return WindowMode::window; }
};

// The services one session uses; each slot starts with its do-nothing interface.
struct SessionServices {
  std::shared_ptr<AppNotifyService> notify = std::make_shared<AppNotifyService>();
  // The share objects run their own logic; what they need below (media stack, region host) is theirs.
  std::shared_ptr<LiveShare> liveShare = std::make_shared<LiveShare>();
  std::shared_ptr<ScreenShare> screenShare = std::make_shared<ScreenShare>();
  std::shared_ptr<VoicePlayerService> voice = std::make_shared<VoicePlayerService>();
  std::shared_ptr<WinUpdateService> update = std::make_shared<WinUpdateService>();
  // The screens' own update check and its offer; on this platform it never finds one.
  std::shared_ptr<UpdateService> storeUpdate = std::make_shared<UpdateService>();
  std::shared_ptr<DesktopModeService> desktop = std::make_shared<DesktopModeService>();
  // Item art painted on a worker thread (the app); tests keep it at once, so every frame is the same.
  bool artWorker = false;
};
