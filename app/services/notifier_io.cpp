/*
 * Turns posts into bounded titles and bodies and launches their delivery over the overlay channel
 * without waiting. Opening the settings is awaited instead, and a refusal or an exception ends in
 * one log line and false.
 */
#include "app/services/notifier_io.h"

#include <algorithm>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/services/method_channel.h"
#include "app/services/overlay_channel.h"

void AppNotify::post(const NotifPost& post) {
  if (!post.alert) return;
  launch(OverlayChannel::notify(titleOf(post), bodyOf(post)), QStringLiteral("[notify]"));
}

QString AppNotify::bounded(const QString& text, qsizetype max) {
  if (text.size() <= max) return text;
  // A limit of zero or less leaves only the "…". A cut that would split a surrogate pair moves
  // back by one unit: with max 1, an emoji followed by a letter also gives just "…".
  qsizetype n = std::max<qsizetype>(0, max);
  if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n) + QStringLiteral("…");
}

QString AppNotify::titleOf(const NotifPost& post) {
  // Group chats, and chats whose last line has no sender name, fall through to the post's own
  // title.
  if (post.kind == NotifKind::chat && !post.group && !post.lines.isEmpty() &&
      !post.lines.last().fromName.isEmpty())
    return bounded(post.lines.last().fromName, kTitleChars);
  return bounded(post.title, kTitleChars);
}

QString AppNotify::bodyOf(const NotifPost& post) {
  const QString summary = post.summary();
  if (!summary.isEmpty()) return bounded(summary, kBodyChars);
  return post.lines.isEmpty() ? QString() : bounded(post.lines.last().text, kBodyChars);
}

QCoro::Task<bool> AppNotify::openSettings() {
  std::optional<QString> failed;
  try {
    const engine::Value answer =
        co_await MethodChannel(kKeepAliveChannel).invoke(overlay_protocol::kOpenNotifSettings);
    // An answer that is not a flag counts as a refusal, like false.
    if (answer.ifFlag() && *answer.ifFlag()) co_return true;
    failed = QStringLiteral("열 수 있는 알림 설정이 없음");
  } catch (const std::exception& e) {
    failed = QString::fromUtf8(e.what());
  }
  AppLog::e(QStringLiteral("[notify] 설정 열기 실패: ") + *failed);
  co_return false;
}

QString web_push::toString(PushState state) {
  switch (state) {
    case PushState::unsupported:
      break;
  }
  return QStringLiteral("PushState.unsupported");
}
