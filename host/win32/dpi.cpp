#include "host/win32/dpi.h"

#include "winbase/system.h"

namespace {

UINT screenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

UINT monitorDpi(HMONITOR monitor) {
  // The per-monitor call lives in a library the host does not otherwise use; it comes from the system
  // folder only.
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static GetDpiForMonitorFn fn = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT x = 0, y = 0;
  if (fn && monitor && SUCCEEDED(fn(monitor, 0 /* effective DPI */, &x, &y)) && x) return x;
  return screenDpi();
}

UINT windowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static GetDpiForWindowFn fn = systemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (fn && window)
    if (UINT dpi = fn(window)) return dpi;
  return screenDpi();
}
