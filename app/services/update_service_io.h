// The store-update service of platforms whose updates come through a store; here it never finds one.
#pragma once

#include <QCoroTask>
#include <optional>

#include "app/core/json.h"

class QWidget;

class UpdateService {
 public:
  // Update information, or none; none on this platform.
  static QCoro::Task<std::optional<Json>> check();
  static QCoro::Task<bool> canInstall();
  // Offers the update to the user; nothing here.
  static void prompt(QWidget* context, const Json& info);
  // Removes left-over downloads; nothing here.
  static void cleanupDownloads();
};
