// DPI of a monitor and of a window as the system reports them to this per-monitor DPI-aware host.
#pragma once

#include <windows.h>

// The screen's DPI where the system lacks the per-monitor calls.
UINT monitorDpi(HMONITOR monitor);
UINT windowDpi(HWND window);
