#include "app/core/desktop_mode_hooks.h"

#include "app/core/resets.h"

namespace {
[[maybe_unused]] const bool kRegistered = resets::add(&desktop_mode::resetHooks);
}  // namespace

// Defined here, not inline, so that whoever uses the slots also links their reset.
std::function<bool(double x, double y)> desktop_mode::sceneHit;
std::function<bool()> desktop_mode::sceneDragging;

void desktop_mode::resetHooks() {
  sceneHit = nullptr;
  sceneDragging = nullptr;
}
