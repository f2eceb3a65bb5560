// The process-wide slots through which desktop mode's click-through asks the floor what lies under the
// cursor. They sit below the scene, which fills them, and desktop mode, which reads them.
#pragma once

#include <functional>

namespace desktop_mode {

// The overlay floor view fills both while it lives and empties them when it goes; an empty slot means
// nothing is there (every point is empty floor, no press is held).
extern std::function<bool(double x, double y)> sceneHit;
extern std::function<bool()> sceneDragging;

// Empties both.
void resetHooks();

}  // namespace desktop_mode
