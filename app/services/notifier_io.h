// Desktop notifications: a post becomes a title and a body that the host shows (a balloon of its tray
// icon, or the desktop's notification service); the questions around notifications have fixed answers
// here, since the host needs no permission and keeps nothing alive in the background.
#pragma once

#include "app/services/session_services.h"
#include "engine/overlay_protocol.h"

class AppNotify : public AppNotifyService {
 public:
  static constexpr const char* kKeepAliveChannel = overlay_protocol::kKeepAliveChannel;
  // A notification shows at most this much of a title and a body, "…" in place of the rest: a chat of
  // megabytes or a name of thousands of characters is not handed to the desktop whole.
  static constexpr qsizetype kTitleChars = 200;
  static constexpr qsizetype kBodyChars = 1000;

  // Sends a post whose alert flag is set to the host and does not wait for its answer.
  void post(const NotifPost& post) override;
  // A notification already shown cannot be withdrawn.
  void cancel(qint64) override {}
  QCoro::Task<> cancelAll() override { co_return; }
  QCoro::Task<bool> enabled() override { co_return false; }
  QCoro::Task<bool> requestPermission() override { co_return false; }
  QCoro::Task<bool> startKeepAlive() override { co_return false; }
  QCoro::Task<> stopKeepAlive() override { co_return; }
  // Asks the host to open the system's notification settings: true when it did. A host without them
  // answers false, one that does not know the method fails; both are logged.
  QCoro::Task<bool> openSettings() override;

  // A one-to-one chat is titled with its last sender; every other post keeps its title.
  static QString titleOf(const NotifPost& post);
  // The post's summary, else its last line's text, else "".
  static QString bodyOf(const NotifPost& post);
  // The first max characters of a text (a surrogate pair kept whole) and "…" in place of the rest.
  static QString bounded(const QString& text, qsizetype max);
};

// The web-push state, which this platform does not have.
enum class PushState { unsupported };

namespace web_push {

inline QCoro::Task<PushState> state() {
  co_return PushState::unsupported;
}
// "PushState.unsupported"
QString toString(PushState state);

}  // namespace web_push
