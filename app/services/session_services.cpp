/*
 * Default answers of two services: the system's product name and an empty clip id.
 */
#include "app/services/session_services.h"

#include <QSysInfo>

QCoro::Task<QString> AppNotifyService::osString() {
  co_return QSysInfo::prettyProductName();
}

const QString& VoicePlayerService::id() const {
  static const QString none;
  return none;
}
