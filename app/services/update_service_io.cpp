/*
 * Finds no update, answers that installing is possible, and ignores prompts and clean-ups.
 */
#include "app/services/update_service_io.h"

QCoro::Task<std::optional<Json>> UpdateService::check() {
  co_return std::nullopt;
}

QCoro::Task<bool> UpdateService::canInstall() {
  co_return true;
}

void UpdateService::prompt(QWidget*, const Json&) {}

void UpdateService::cleanupDownloads() {}
