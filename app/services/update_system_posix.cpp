#include "app/services/update_system.h"

namespace {

// Updates are Windows-only; every step before the scripts still runs here in tests, with bsdtar as the
// archive tool (the same libarchive tool that Windows ships as tar).
class PosixUpdateSystem final : public UpdateSystem {
 public:
  bool canApply() const override { return false; }
  QString archiveTool() const override { return QStringLiteral("bsdtar"); }
};

}  // namespace

UpdateSystem& UpdateSystem::native() {
  static PosixUpdateSystem system;
  return system;
}
