#include "app/services/session_services.h"

#include <QSysInfo>
#include <algorithm>

QCoro::Task<QString> AppNotifyService::osString() {
  co_return QSysInfo::prettyProductName();
}

double VoicePlayerService::progressOf(const QString& clipId, qint64 fallbackMs) const {
  if (clipId.isEmpty() || clipId != id()) return 0;
  const qint64 length = duration() > 0 ? duration() : fallbackMs;
  if (length <= 0) return 0;
  return std::clamp(double(position()) / double(length), 0.0, 1.0);
}
