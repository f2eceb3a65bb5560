// The region picker: a dimmed window over all screens on which the user drags out a rectangle.
#pragma once

#include "host/win32/host_geometry.h"

inline constexpr wchar_t kPickerClass[] = L"PondlarkPickRegion";

// Runs one picker in a message loop of its own. True with the selection in screen pixels when the user
// finished a large enough one; false when cancelled, too small, closed, ended by a quit message (which is
// posted again for the main loop), already running, or when the window cannot be made.
bool regionPicker(IntRect& selection);

// Ends the running picker as cancelled; nothing when none runs.
void cancelRunningPicker();
