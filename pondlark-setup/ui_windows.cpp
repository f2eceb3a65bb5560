/*
 * Shows the question page and the progress page in a popup that is painted and clicked on a thread
 * of its own, while the flow changes the state behind it. newInstallUi starts that thread; ask,
 * setTotal, step, detail and done write the shared fields under _mu and post a repaint, which
 * _paint draws from a copy. _paint also stores where the buttons lie, and _click tests mouse
 * positions against them. ask blocks until an answer or the end of the window, done until its end,
 * so neither may run on the window thread.
 */
#include "pondlark-setup/ui_windows.h"

#include <windowsx.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pondlark-setup/footprint.h"
#include "pondlark-setup/progress.h"
#include "pondlark-setup/res/resource.h"
#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/setup_texts.h"
#include "winbase/text_format.h"

namespace {

constexpr wchar_t kWindowClass[] = L"PondlarkSetupWnd";

// Palette.
constexpr COLORREF kHeader = RGB(38, 27, 20);
constexpr COLORREF kAccent = RGB(240, 106, 59);
constexpr COLORREF kLight = RGB(240, 232, 226);
constexpr COLORREF kInk = RGB(30, 31, 43);
constexpr COLORREF kGrey = RGB(100, 116, 139);
constexpr COLORREF kSubtitleColour = RGB(221, 204, 192);
constexpr COLORREF kRed = RGB(255, 77, 79);
constexpr COLORREF kGreen = RGB(82, 196, 26);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// DT_NOPREFIX draws an "&" as it stands instead of underlining the character after it.
constexpr UINT kOneLine = DT_SINGLELINE | DT_NOPREFIX;
constexpr UINT kCentredLine = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

// Guards both texts below: setWindowTexts writes them, while the window thread reads the title at
// creation and the subtitle at each paint.
std::mutex gTextsMu;
std::wstring gTitle = kWindowTitle;
std::wstring gSubtitle = kSubtitle;

// The window procedure's state: the latest window's.
std::atomic<InstallUi*> gUI{nullptr};

RECT toRect(const UiRect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

void fill(HDC dc, const UiRect& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  RECT rc = toRect(r);
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
}

// No outline; the right and bottom edges are included.
void roundRectFill(HDC dc, const UiRect& r, int corner, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_NULL, 0, 0);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  RoundRect(dc, r.left, r.top, r.right + 1, r.bottom + 1, corner, corner);
  // The old objects go back first: a brush or pen must not be deleted while it is selected into a
  // device context.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void ellipseFill(HDC dc, const UiRect& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_NULL, 0, 0);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  Ellipse(dc, r.left, r.top, r.right + 1, r.bottom + 1);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void text(HDC dc, const std::wstring& s, const UiRect& r, int px, bool bold, COLORREF colour, UINT flags) {
  // A negative height asks for characters px high; a positive one would count the font's internal
  // leading too.
  HFONT font = CreateFontW(-px, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  RECT rc = toRect(r);
  DrawTextW(dc, s.c_str(), -1, &rc, flags);
  SelectObject(dc, old);
  DeleteObject(font);
}

}  // namespace

void setWindowTexts(const std::wstring& title, const std::wstring& subtitle) {
  std::lock_guard lock(gTextsMu);
  gTitle = title;
  gSubtitle = subtitle;
}

InstallUi::InstallUi(int total) : _total(total), _status(kPreparing) {}

// What one paint needs, copied under a single lock so that the page is consistent and the flow
// need not wait for the drawing. _paint fills it by position, so the order of the fields matters.
struct InstallUi::Snapshot {
  int step = 0, total = 0;
  std::wstring status, detail, detailTicked, okLabel;
  Ending ending = Ending::running;
  bool asking = false;
  std::vector<UiCheck> checks;
};

HWND InstallUi::window() const {
  std::lock_guard lock(_mu);
  return _hwnd;
}

int InstallUi::percent() const {
  std::lock_guard lock(_mu);
  return progressPercent(_step, _total, _ending);
}

bool InstallUi::asking() const {
  std::lock_guard lock(_mu);
  return _asking;
}

// Posts rather than sends, so the caller does not wait for the window thread. window() locks _mu,
// which is not recursive, so callers must have released it.
void InstallUi::_postRepaint() {
  HWND hwnd = window();
  if (hwnd) PostMessageW(hwnd, kRepaintMessage, 0, 0);
}

void InstallUi::_signalReady() {
  std::lock_guard lock(_mu);
  _ready = true;
  _changed.notify_all();
}

void InstallUi::_signalClosed() {
  std::lock_guard lock(_mu);
  _closed = true;
  _changed.notify_all();
}

// Publishes the question, then sleeps until _click leaves an answer in _askCh or _loop reports the
// window closed. The ticks are read after the wait, so they include the user's clicks, and they
// are returned with a no as well.
AskAnswer InstallUi::ask(const Question& question) {
  std::vector<UiCheck> checks;
  for (size_t i = 0; i < question.labels.size(); ++i)
    checks.push_back({question.labels[i], i < question.initial.size() && question.initial[i], {}});
  {
    std::lock_guard lock(_mu);
    _asking = true;
    _status = question.title;
    _detail = question.explanation;
    _detailTicked = question.explanationTicked;
    _checks = std::move(checks);
    _okLabel = question.okLabel;
    _askOpen = true;
    _askCh.reset();
  }
  _postRepaint();
  AskAnswer answer;
  {
    std::unique_lock lock(_mu);
    // The condition is tested before sleeping, so an answer given between the repaint request and
    // this line is not missed.
    _changed.wait(lock, [&] { return _askCh.has_value() || _closed; });
    answer.yes = _askCh.value_or(false);
    for (const UiCheck& c : _checks)
      answer.checks.push_back(c.on);
    _asking = false;
    _askOpen = false;
    _askCh.reset();
    // Both pages draw _detail, so the explanation would otherwise stay on the progress page.
    _detail.clear();
    _detailTicked.clear();
  }
  _postRepaint();
  return answer;
}

void InstallUi::setTotal(int total) {
  {
    std::lock_guard lock(_mu);
    _total = total;
  }
  _postRepaint();
}

void InstallUi::step(int step, const std::wstring& status) {
  {
    std::lock_guard lock(_mu);
    _step = step;
    _status = status;
  }
  _postRepaint();
}

void InstallUi::detail(const std::wstring& text) {
  {
    std::lock_guard lock(_mu);
    _detail = text;
  }
  _postRepaint();
}

void InstallUi::done(const std::wstring& status, Ending ending) {
  {
    std::lock_guard lock(_mu);
    _status = status;
    // A final page still marked running would have no close button, and the wait below relies on
    // the user closing the window.
    _ending = ending == Ending::running ? Ending::complete : ending;
  }
  _postRepaint();
  std::unique_lock lock(_mu);
  _changed.wait(lock, [&] { return _closed; });
}

void InstallUi::_paint(HWND hwnd) {
  Snapshot s;
  {
    std::lock_guard lock(_mu);
    s = {_step, _total, _status, _detail, _detailTicked, _okLabel, _ending, _asking, _checks};
  }
  std::wstring subtitle;
  {
    std::lock_guard lock(gTextsMu);
    subtitle = gSubtitle;
  }

  PAINTSTRUCT ps;
  HDC target = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  // Everything is drawn into a bitmap and copied over in one go, so no half-painted page is seen.
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);

  const HeaderLayout head = headerLayout(w, h);
  fill(dc, {0, 0, w, h}, kWhite);
  fill(dc, head.band, kHeader);
  fill(dc, head.line, kAccent);
  roundRectFill(dc, head.mark, 14, kAccent);
  ellipseFill(dc, head.markDot, kWhite);
  text(dc, kAppName, head.title, 24, true, kWhite, kOneLine);
  text(dc, subtitle, head.subtitle, 12, false, kSubtitleColour, kOneLine);
  text(dc, std::wstring(L"v") + kSetupVersion, head.version, 12, false, kGrey, kCentredLine);

  UiRect btn, btnOK, btnCancel;
  std::vector<UiRect> checkRects;
  if (s.asking) {
    const QuestionLayout q = questionLayout(w, h, static_cast<int>(s.checks.size()));
    text(dc, s.status, q.status, 15, true, kInk, kOneLine | DT_END_ELLIPSIS);
    // Only the first box switches the explanation; without a ticked text the plain one stays even
    // when the box is on.
    const bool ticked = !s.checks.empty() && s.checks[0].on && !s.detailTicked.empty();
    const std::wstring& explanation = ticked ? s.detailTicked : s.detail;
    if (!explanation.empty()) text(dc, explanation, q.detail, 12, false, kGrey, kWrappedText);
    for (size_t k = 0; k < s.checks.size(); ++k) {
      const CheckLayout& c = q.checks[k];
      roundRectFill(dc, c.box, 4, s.checks[k].on ? kAccent : kLight);
      if (s.checks[k].on) roundRectFill(dc, c.tick, 2, kWhite);
      text(dc, s.checks[k].label, c.label, 13, false, kInk, kCentredLine);
      checkRects.push_back(c.hit);
    }
    roundRectFill(dc, q.ok, 8, kAccent);
    text(dc, s.okLabel, q.ok, 13, true, kWhite, kCentredLine | DT_CENTER);
    roundRectFill(dc, q.cancel, 8, kLight);
    text(dc, kCancelLabel, q.cancel, 13, false, kInk, kCentredLine | DT_CENTER);
    btnOK = q.ok;
    btnCancel = q.cancel;
  } else {
    const int p = progressPercent(s.step, s.total, s.ending);
    const ProgressLayout l = progressLayout(w, h, p);
    const bool done = s.ending != Ending::running;
    const bool failed = s.ending == Ending::failed;
    // Something left is said in the accent colour: neither the green of a clean end nor a failure's red.
    const COLORREF statusColour = failed                         ? kRed
                                  : s.ending == Ending::partial  ? kAccent
                                  : s.ending == Ending::complete ? kGreen
                                                                 : kInk;
    text(dc, s.status, l.status, 15, done, statusColour, kOneLine | DT_END_ELLIPSIS);
    roundRectFill(dc, l.track, 6, kLight);
    if (l.showsFill) roundRectFill(dc, l.fill, 6, failed ? kRed : kAccent);
    if (!s.detail.empty()) text(dc, s.detail, l.detail, 12, false, kGrey, kWrappedText);
    if (done) {
      roundRectFill(dc, l.close, 8, kAccent);
      text(dc, kCloseLabel, l.close, 13, true, kWhite, kCentredLine | DT_CENTER);
      btn = l.close;
    } else {
      text(dc, fillText(L"%d%%", {static_cast<long long>(p)}), l.percent, 12, false, kGrey,
           kCentredLine | DT_RIGHT);
    }
  }

  BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EndPaint(hwnd, &ps);

  // Stores the areas just drawn, so that _click tests what is on the screen. The lock was free
  // during the drawing and the state may have moved on, so the snapshot decides the page and the
  // loop checks both sizes.
  std::lock_guard lock(_mu);
  if (s.asking) {
    _btnOK = btnOK;
    _btnCancel = btnCancel;
    for (size_t k = 0; k < checkRects.size() && k < _checks.size(); ++k)
      _checks[k].rect = checkRects[k];
  } else if (s.ending != Ending::running) {
    _btn = btn;
  }
}

// Works on a copy of the state, so _mu is not held while DestroyWindow runs the window procedure.
// While a question is shown only its boxes and two buttons react; otherwise only the close button
// of a final page does.
void InstallUi::_click(HWND hwnd, int x, int y) {
  UiRect btn, btnOK, btnCancel;
  std::vector<UiCheck> checks;
  bool done, asking;
  {
    std::lock_guard lock(_mu);
    btn = _btn;
    btnOK = _btnOK;
    btnCancel = _btnCancel;
    checks = _checks;
    done = _ending != Ending::running;
    asking = _asking;
  }
  if (asking) {
    for (size_t k = 0; k < checks.size(); ++k) {
      if (!rectContains(checks[k].rect, x, y)) continue;
      {
        std::lock_guard lock(_mu);
        if (k < _checks.size()) _checks[k].on = !_checks[k].on;
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return;
    }
    if (rectContains(btnOK, x, y)) {
      {
        std::lock_guard lock(_mu);
        // The question page ends here, before ask wakes up, so the next paint already shows the
        // progress page.
        _asking = false;
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      std::lock_guard lock(_mu);
      // Only the first answer to an open question counts; a later one would find _askCh filled or
      // _askOpen off.
      if (_askOpen && !_askCh) _askCh = true;
      _changed.notify_all();
    } else if (rectContains(btnCancel, x, y)) {
      {
        std::lock_guard lock(_mu);
        if (_askOpen && !_askCh) _askCh = false;
        _changed.notify_all();
      }
      DestroyWindow(hwnd);
    }
    return;
  }
  if (done && rectContains(btn, x, y)) DestroyWindow(hwnd);
}

LRESULT CALLBACK uiWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  InstallUi* ui = gUI.load();
  switch (msg) {
    case WM_DESTROY:
      // Ends the message loop in _loop, which then signals the closing that ask and done wait for.
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      if (ui) {
        ui->_paint(hwnd);
      } else {
        // Even with nothing to draw, the update region must be validated, or WM_PAINT would keep
        // coming.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
      }
      return 0;
    case WM_NCHITTEST: {
      RECT wr;
      GetWindowRect(hwnd, &wr);
      // Calling the band a caption lets the system drag the borderless window. Presses there do
      // not arrive as client clicks, so a button inside the band would not react. The position is
      // in screen coordinates, hence the window's top.
      return inDragBand(GET_Y_LPARAM(lp), wr.top) ? HTCAPTION : HTCLIENT;
    }
    case WM_ERASEBKGND:
      // Claims the background is erased: _paint covers the whole client area, and erasing first
      // would flicker.
      return 1;
    case WM_LBUTTONUP:
      if (ui) ui->_click(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case kRepaintMessage:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

void InstallUi::_loop() {
  // Comes before the screen is measured and the window made, so that both use real pixels.
  SetProcessDPIAware();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC | CS_DROPSHADOW;
  wc.lpfnWndProc = uiWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
  wc.hIconSm = wc.hIcon;
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // already there when an earlier window of this process made it

  std::wstring title;
  {
    std::lock_guard lock(gTextsMu);
    title = gTitle;
  }
  const WindowPlace place = windowPlace(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  HWND hwnd =
      CreateWindowExW(WS_EX_TOPMOST | WS_EX_APPWINDOW, kWindowClass, title.c_str(), WS_POPUP | WS_VISIBLE,
                      place.x, place.y, kWindowWidth, kWindowHeight, nullptr, nullptr, instance, nullptr);
  if (!hwnd) {
    // Both signals are needed: they end newInstallUi's wait at once, and _closed makes it answer
    // with nothing.
    _signalReady();
    _signalClosed();
    return;
  }
  // The system owns the region once it is set, so it is not deleted here.
  SetWindowRgn(hwnd, CreateRoundRectRgn(0, 0, kWindowWidth, kWindowHeight, kWindowCorner, kWindowCorner),
               TRUE);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  {
    std::lock_guard lock(_mu);
    _hwnd = hwnd;
  }
  _signalReady();

  MSG m;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  {
    std::lock_guard lock(_mu);
    // Cleared before the closing is signalled, so that a later _postRepaint finds no window and
    // posts nothing.
    _hwnd = nullptr;
  }
  _signalClosed();
}

std::shared_ptr<InstallUi> newInstallUi(int total) {
  auto ui = std::make_shared<InstallUi>(total);
  // Set before the thread starts, because the window procedure is already called while the window
  // is being created.
  gUI.store(ui.get());
  std::thread([ui] { ui->_loop(); }).detach();  // the thread keeps its state alive
  std::unique_lock lock(ui->_mu);
  ui->_changed.wait_for(lock, std::chrono::seconds(3), [&] { return ui->_ready || ui->_closed; });
  // Reads _hwnd directly: window() would lock _mu a second time on this thread.
  if (ui->_ready && !ui->_closed && ui->_hwnd) return ui;
  return nullptr;
}

int msgBox(const std::wstring& text, const std::wstring& caption, UINT flags) {
  return MessageBoxW(nullptr, text.c_str(), caption.c_str(), flags);
}
