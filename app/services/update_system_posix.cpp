#include "app/services/update_system.h"

namespace {

// Updates are Windows-only; every step before the scripts still runs here in tests.
class PosixUpdateSystem final : public UpdateSystem {
 public:
  bool canApply() const override { return false; }
};

}  // namespace

UpdateSystem& UpdateSystem::native() {
  static PosixUpdateSystem system;
  return system;
}
