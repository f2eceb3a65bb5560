// The process-wide slots through which desktop mode's click-through asks the floor what lies under the
// cursor.
#pragma once

#include <functional>

namespace desktop_mode {

// The overlay floor view fills both while it lives and empties them when it goes; an empty slot means
// nothing is there (every point is empty floor, no press is held).
inline std::function<bool(double x, double y)> sceneHit;
inline std::function<bool()> sceneDragging;

}  // namespace desktop_mode
