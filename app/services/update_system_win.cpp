/*
 * Provides native() on Windows, where updates can be applied; everything else is inherited.
 */
#include "app/services/update_system.h"

namespace {

class WindowsUpdateSystem final : public UpdateSystem {
 public:
  bool canApply() const override { return true; }
};

}  // namespace

UpdateSystem& UpdateSystem::native() {
  static WindowsUpdateSystem system;
  return system;
}
