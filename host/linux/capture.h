// Screen capture for the overlay channel: a rectangle of the X screen read over a connection of its own,
// scaled down to a largest width and encoded as JPEG. Touches only its arguments, so a worker thread runs it.
#pragma once

#include <cstdint>

#include "engine/value.h"
#include "host/win32/host_geometry.h"

// False for an empty rectangle, one that misses the screen, or a failed read or encoding.
bool captureScreenRegion(const IntRect& rect, int32_t maxW, int32_t quality, engine::Bytes& jpeg);
