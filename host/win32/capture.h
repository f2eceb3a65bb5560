// A picture of a screen rectangle as a JPEG file, scaled down to a largest width.
#pragma once

#include "engine/value.h"
#include "host/win32/host_geometry.h"

// Captures (left, top) to (right, bottom) of the virtual screen; false on any failure. Touches only its
// arguments, so it runs on any thread with the component model initialised.
bool captureScreenRegion(const IntRect& rect, int32_t maxW, int32_t quality, engine::Bytes& jpeg);
