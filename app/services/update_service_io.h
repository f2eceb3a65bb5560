// The store-update service of platforms whose updates come through a store or a web page; on this one it
// never finds an update. Screens reach it through the session's services, so tests can stand in.
#pragma once

#include <QCoroTask>
#include <optional>

#include "app/core/json.h"

class QWidget;

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // Update information, or none; always none on this platform.
  virtual QCoro::Task<std::optional<Json>> check();
  virtual QCoro::Task<bool> canInstall();
  // Offers the update to the user over context; nothing here.
  virtual void prompt(QWidget* context, const Json& info);
  // Removes left-over downloads; nothing here.
  virtual void cleanupDownloads();
};
