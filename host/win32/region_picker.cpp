/*
 * Lets the user drag out a rectangle over the whole virtual screen and returns it in screen
 * pixels, blocking the caller in a nested message loop meanwhile. regionPicker keeps its state on
 * the stack and publishes it through running, which is how the window procedure and
 * cancelRunningPicker reach it. They end a run by setting accepted or cancelled; the loop tests
 * both flags after each dispatched message, then the window is destroyed and running cleared.
 * Painting reads the same state.
 */
#include "host/win32/region_picker.h"

#include <windows.h>

#include <cwchar>

#include "host/win32/host_texts.h"

namespace {

// Pixels painted in exactly this colour become fully transparent through the colour key set in
// regionPicker, so neither the dim nor the frame colour may equal it.
constexpr COLORREF kHoleColor = RGB(255, 0, 255);
constexpr COLORREF kDimColor = RGB(20, 20, 20);
constexpr COLORREF kFrameColor = RGB(246, 200, 95);
constexpr BYTE kDimAlpha = 110;

struct PickState {
  bool selecting = false;
  bool accepted = false;
  bool cancelled = false;
  IntPoint anchor, current;
  IntRect screen;
};

PickState* running = nullptr;  // the state of the picker that runs, if any
bool classRegistered = false;

IntPoint cursorNow() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

RECT toRect(const IntRect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

// Shifts screen pixels to client pixels; the popup has no border, so both origins coincide. With
// screen.left at -1920, a left edge at -1800 becomes 120.
IntRect inWindow(const IntRect& r, const IntRect& screen) {
  return {r.left - screen.left, r.top - screen.top, r.right - screen.left, r.bottom - screen.top};
}

void paintRegionPicker(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  HBRUSH dim = CreateSolidBrush(kDimColor);
  FillRect(dc, &client, dim);
  DeleteObject(dim);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  if (running && running->selecting) {
    const IntRect sel = inWindow(orderedRect(running->anchor, running->current), running->screen);
    RECT hole = toRect(sel);
    HBRUSH key = CreateSolidBrush(kHoleColor);
    FillRect(dc, &hole, key);
    DeleteObject(key);
    HPEN pen = CreatePen(PS_SOLID, 3, kFrameColor);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The hollow brush keeps Rectangle from filling over the hole. The old objects go back in
    // before the pen is deleted, because a pen still selected into a DC must not be deleted.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, hole.left, hole.top, hole.right, hole.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    wchar_t label[64];
    int n = swprintf(label, 64, L"%d x %d", sel.width(), sel.height());
    const IntPoint at = sizeLabelOrigin(sel);
    if (n > 0) TextOutW(dc, at.x, at.y, label, n);
  } else {
    HFONT font = CreateFontW(28, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Malgun Gothic");
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT line = client;
    line.top += 40;
    DrawTextW(dc, kPickerInstruction, -1, &line, DT_CENTER | DT_TOP | DT_SINGLELINE);
    SelectObject(dc, oldFont);
    DeleteObject(font);
  }
  EndPaint(window, &ps);
}

LRESULT CALLBACK regionPickerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      paintRegionPicker(window);
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32515) /* cross */));
      return 1;
    case WM_ERASEBKGND:
      return 1;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE && running) running->cancelled = true;
      return 0;
    case WM_RBUTTONUP:
      if (running) running->cancelled = true;
      return 0;
    case WM_LBUTTONDOWN:
      if (running) {
        // Colour-keyed pixels let the mouse through to the windows below, so without capture a
        // move or the release over the hole could be lost.
        SetCapture(window);
        running->anchor = running->current = cursorNow();
        running->selecting = true;
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (running && running->selecting) {
        // Taken before current changes, so that the repaint covers the old frame as well as the
        // new one.
        const IntRect before = orderedRect(running->anchor, running->current);
        running->current = cursorNow();
        const IntRect after = orderedRect(running->anchor, running->current);
        const RECT dirty =
            toRect(selectionRepaintRect(before, after, {running->screen.left, running->screen.top}));
        InvalidateRect(window, &dirty, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (running && running->selecting) {
        ReleaseCapture();
        running->current = cursorNow();
        running->selecting = false;
        (selectionAccepted(orderedRect(running->anchor, running->current)) ? running->accepted
                                                                           : running->cancelled) = true;
      }
      return 0;
    case WM_DESTROY:
      // Closed by any other means, the run still ends and the call is answered.
      if (running && !running->accepted) running->cancelled = true;
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

// Only raises the flag. Called from a handler that the picker's loop dispatched, it ends the run
// once that handler returns.
void cancelRunningPicker() {
  if (running) running->cancelled = true;
}

bool regionPicker(IntRect& selection) {
  // The nested loop also dispatches messages for the thread's other windows, so a second request
  // can arrive during a run.
  if (running) return false;
  PickState state;
  // The origin can be negative: a 1920-pixel-wide monitor to the left of an equally wide primary
  // gives left -1920, width 3840 and right 1920.
  state.screen.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  state.screen.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  state.screen.right = state.screen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  state.screen.bottom = state.screen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  running = &state;

  HINSTANCE module = GetModuleHandleW(nullptr);
  // After a failed registration the flag stays false, so the next run tries again.
  if (!classRegistered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = regionPickerProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32515));
    wc.lpszClassName = kPickerClass;
    classRegistered = RegisterClassW(&wc) != 0;
  }
  HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPickerClass, L"", WS_POPUP,
                                state.screen.left, state.screen.top, state.screen.width(),
                                state.screen.height(), nullptr, nullptr, module, nullptr);
  if (!window) {
    running = nullptr;
    return false;
  }
  // A layered window stays invisible until this call. The dimming is drawn at 110/255, about 43
  // percent opacity.
  SetLayeredWindowAttributes(window, kHoleColor, kDimAlpha, LWA_COLORKEY | LWA_ALPHA);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(window);

  MSG msg;
  while (!state.accepted && !state.cancelled) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The program is asked to end: the main loop must see that too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      state.cancelled = true;
      break;
    }
    if (got < 0) {
      state.cancelled = true;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // WM_DESTROY arrives inside DestroyWindow and may still write through running, so the pointer is
  // cleared afterwards. It must be cleared before returning, because state lives in this stack
  // frame.
  if (IsWindow(window)) DestroyWindow(window);
  running = nullptr;
  if (!state.accepted) return false;
  selection = orderedRect(state.anchor, state.current);
  return true;
}
