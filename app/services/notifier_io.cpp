#include "app/services/notifier_io.h"

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/services/method_channel.h"
#include "app/services/overlay_channel.h"

void AppNotify::post(const NotifPost& post) {
  if (!post.alert) return;
  launch(OverlayChannel::notify(titleOf(post), bodyOf(post)), QStringLiteral("[notify]"));
}

QString AppNotify::titleOf(const NotifPost& post) {
  if (post.kind == NotifKind::chat && !post.group && !post.lines.isEmpty() &&
      !post.lines.last().fromName.isEmpty())
    return post.lines.last().fromName;
  return post.title;
}

QString AppNotify::bodyOf(const NotifPost& post) {
  const QString summary = post.summary();
  if (!summary.isEmpty()) return summary;
  return post.lines.isEmpty() ? QString() : post.lines.last().text;
}

QCoro::Task<> AppNotify::openSettings() {
  std::optional<QString> failed;
  try {
    (void)co_await MethodChannel(kKeepAliveChannel).invoke("openNotifSettings");
  } catch (const std::exception& e) {
    failed = QString::fromUtf8(e.what());
  }
  if (failed) AppLog::e(QStringLiteral("[notify] 설정 열기 실패: ") + *failed);
}

QString web_push::toString(PushState state) {
  switch (state) {
    case PushState::unsupported:
      break;
  }
  return QStringLiteral("PushState.unsupported");
}
