/*
 * Drives the Windows host from outside as a child process: over a pipe to its stub engine, with
 * synthetic mouse and keyboard input, and with windows and decoded pictures to check results
 * against. HostRunning starts the program, connects the stub client and then looks up the main
 * window. A StubClient call is encoded into a request, posted, and its response unpacked into
 * answers; postCall and receiveAnswer split that path in two so a test can act while the call is
 * pending. Requests and responses share one pipe, so each posted call's answer must be received
 * before the next request.
 */
#include "tests/host/win32/host_fixture.h"

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/pond_engine.h"
#include "host/win32/host_names.h"
#include "host/win32/tray_icon.h"
#include "tests/host/win32/stub_protocol.h"

using engine::Value;

// Needs both the process id and the class to match, since a process can own other top-level
// windows. Returning FALSE stops the enumeration at the first match; null means there is none at
// this moment, as nothing here waits.
HWND mainWindowOf(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (owner == s->pid && std::wstring(cls) == kWindowClass) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

DWORD quitHost(Child& child) {
  // Posts the same command as the tray menu's quit entry, so the host leaves by its normal path.
  // Without a main window nothing is posted and the wait simply runs.
  if (HWND w = mainWindowOf(child.pid)) PostMessageW(w, WM_COMMAND, kTrayMenuQuit, 0);
  DWORD code = waitExit(child, 15000);
  endProgram(child);
  return code;
}

bool StubClient::connect(DWORD ms) {
  return waitUntil(
      [&] {
        // Opening fails until the stub has created its pipe, so it is retried until ms runs out. A
        // failed try leaves INVALID_HANDLE_VALUE, which the other methods take as not connected.
        _pipe = CreateFileW(kStubPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        return _pipe != INVALID_HANDLE_VALUE;
      },
      ms);
}

StubClient::~StubClient() {
  if (_pipe != INVALID_HANDLE_VALUE) CloseHandle(_pipe);
}

bool StubClient::post(const Value& request) {
  return _pipe != INVALID_HANDLE_VALUE && sendValue(_pipe, request);
}

std::optional<Value> StubClient::receive() {
  if (_pipe == INVALID_HANDLE_VALUE) return std::nullopt;
  return receiveValue(_pipe);
}

// Sends one request and blocks for one response. Either failure is recorded on the test and gives
// an empty Value, so callers go on and find no answers in it.
Value StubClient::request(const Value& request) {
  if (!post(request)) {
    ADD_FAILURE() << "the stub engine cannot be reached";
    return {};
  }
  auto answer = receive();
  if (!answer) ADD_FAILURE() << "the stub engine did not answer";
  return answer ? *answer : Value();
}

// Packs the calls into a single request in their given order. Every call must be encodable, as the
// encoded result is used directly.
Value callRequest(const std::vector<engine::MethodCall>& calls) {
  engine::List list;
  for (const engine::MethodCall& c : calls)
    list.push_back(Value::map(
        {{"channel", Value::text("pondlark/overlay")}, {"message", Value::bytes(*engine::encodeCall(c))}}));
  return Value::map({{"op", Value::text("call")}, {"calls", Value::list(list)}});
}

namespace {

// A response without an answers list gives an empty vector, which call() and receiveAnswer() treat
// as unanswered. Each entry is expected to hold an int32 status, an int32 order and bytes.
std::vector<StubClient::Answer> readAnswers(const Value& response) {
  std::vector<StubClient::Answer> out;
  const Value* answers = response.find("answers");
  if (!answers || !answers->ifList()) return out;
  for (const Value& a : *answers->ifList()) {
    StubClient::Answer answer;
    answer.status = *a.find("status")->ifInt32();
    answer.order = *a.find("order")->ifInt32();
    const engine::Bytes& bytes = *a.find("bytes")->ifBytes();
    // Only an answered call carries an encoded reply; for other statuses the reply keeps its
    // default and the status tells the test what happened.
    if (answer.status == POND_REPLY_ANSWERED) {
      auto reply = engine::decodeReply(bytes);
      if (reply)
        answer.reply = *reply;
      else
        ADD_FAILURE() << "a reply that does not decode";
    }
    out.push_back(std::move(answer));
  }
  return out;
}

}  // namespace

std::vector<StubClient::Answer> StubClient::callAll(const std::vector<engine::MethodCall>& calls) {
  return readAnswers(request(callRequest(calls)));
}

StubClient::Answer StubClient::call(const std::string& method, Value args) {
  auto answers = callAll({{method, std::move(args)}});
  if (answers.size() != 1) {
    ADD_FAILURE() << method << " was not answered";
    return {};
  }
  return answers[0];
}

// For calls that must succeed. The EXPECT checks record a failure but do not stop the test, so a
// result is returned even then.
Value StubClient::result(const std::string& method, Value args) {
  Answer a = call(method, std::move(args));
  EXPECT_EQ(a.status, POND_REPLY_ANSWERED) << method;
  EXPECT_EQ(a.reply.kind, engine::MethodReply::Kind::success) << method;
  return a.reply.result;
}

bool StubClient::postCall(const std::string& method, Value args) {
  return post(callRequest({{method, std::move(args)}}));
}

// Counterpart of postCall. Unlike call(), it does not record a missing answer as a failure, so the
// test has to check the optional.
std::optional<StubClient::Answer> StubClient::receiveAnswer() {
  auto response = receive();
  if (!response) return std::nullopt;
  auto answers = readAnswers(*response);
  if (answers.size() != 1) return std::nullopt;
  return answers[0];
}

Value StubClient::state() {
  return request(Value::map({{"op", Value::text("state")}}));
}

void StubClient::frame() {
  // The response is dropped, but waiting for it means the stub has answered before the test goes
  // on.
  request(Value::map({{"op", Value::text("frame")}}));
}

Value args(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return Value::map(engine::Map(entries));
}

std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  if (const engine::List* l = list.ifList())
    for (const Value& v : *l)
      out.push_back(v.ifText() ? *v.ifText() : "?");
  return out;
}

void moveCursor(int x, int y) {
  // An absolute move in the 0..65535 scale of the primary screen, rounded up so that it lands on (x, y).
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  INPUT in{};
  in.type = INPUT_MOUSE;
  // For x = 100 on a width of 1920 this gives 3414, which maps back to 100.02 and so pixel 100.
  // Truncating would give 3413, which maps back to 99.99 and so pixel 99. The 64-bit product is
  // needed because x * 65536 leaves 32 bits from x = 32768.
  in.mi.dx = static_cast<LONG>((static_cast<int64_t>(x) * 65536 + width - 1) / width);
  in.mi.dy = static_cast<LONG>((static_cast<int64_t>(y) * 65536 + height - 1) / height);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
}

void mouseButton(DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  SendInput(1, &in, sizeof in);
}

// Presses in the given order and releases in reverse, so Control and O become Control down, O
// down, O up, Control up. A single SendInput keeps other input from slipping in between.
void keys(std::initializer_list<WORD> down) {
  std::vector<INPUT> inputs;
  for (WORD key : down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    inputs.push_back(in);
  }
  for (auto it = std::rbegin(down); it != std::rend(down); ++it) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Writes the current user's stored DPI. The value outlasts the process, and if the key cannot be
// opened it is left as it was.
void setLogPixels(DWORD dpi) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(k, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  RegCloseKey(k);
}

ColourWindow::ColourWindow(RECT rect, COLORREF colour) : _colour(colour) {
  // A window class can be registered only once per process, so later windows reuse it; a failed
  // registration is tried again.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = _proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PondTestColour";
    registered = RegisterClassW(&wc) != 0;
  }
  _window = CreateWindowExW(WS_EX_TOPMOST, L"PondTestColour", L"colour", WS_POPUP | WS_VISIBLE, rect.left,
                            rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  // Messages sent during creation arrive before this pointer is set, and _proc hands them to the
  // default handling. The forced redraw below therefore puts the colour on screen before the
  // constructor returns.
  SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  RedrawWindow(_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
}

ColourWindow::~ColourWindow() {
  DestroyWindow(_window);
}

LRESULT CALLBACK ColourWindow::_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<ColourWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (self && m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    HBRUSH b = CreateSolidBrush(self->_colour);
    FillRect(dc, &ps.rcPaint, b);
    DeleteObject(b);
    EndPaint(w, &ps);
    return 0;
  }
  if (self && m == WM_LBUTTONDOWN) {
    ++self->_clicks;
    return 0;
  }
  // Lets a click be counted without taking the activation from the window under test.
  if (m == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(w, m, wp, lp);
}

COLORREF Picture::at(UINT x, UINT y) const {
  // Rows are packed at 4 bytes a pixel: with width 10, pixel (3, 2) starts at (2 * 10 + 3) * 4 =
  // 92. Bytes are blue, green, red, alpha, hence the reversed indexes; x and y must lie inside the
  // picture.
  const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
  return RGB(p[2], p[1], p[0]);
}

std::optional<Picture> decodeJpeg(const engine::Bytes& bytes) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&factory)))) {
    return std::nullopt;
  }
  std::optional<Picture> out;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  GUID format{};
  // The first failing step ends the chain and leaves the result empty. The container check matters
  // because WIC also decodes other formats, such as PNG, which must not pass as a JPEG. The stream
  // reads the caller's bytes in place, so it must be released before they go away.
  if (SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(
          stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))) &&
      SUCCEEDED(
          factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetContainerFormat(&format)) && format == GUID_ContainerFormatJpeg &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                      0, WICBitmapPaletteTypeCustom))) {
    Picture p;
    converter->GetSize(&p.width, &p.height);
    p.bgra.resize(static_cast<size_t>(p.width) * p.height * 4);
    if (SUCCEEDED(
            converter->CopyPixels(nullptr, p.width * 4, static_cast<UINT>(p.bgra.size()), p.bgra.data())))
      out = std::move(p);
  }
  // Pointers the chain never reached are still null, so only what was created is released.
  if (converter) converter->Release();
  if (frame) frame->Release();
  if (decoder) decoder->Release();
  if (stream) stream->Release();
  factory->Release();
  return out;
}

// Compares each channel on its own, limit included: with tolerance 5, 100 matches 105 but not 106.
bool closeColour(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

void HostRunning::SetUp() {
  host = startProgram(binFolder() + L"\\pondlark.exe", L"--portable");
  ASSERT_TRUE(stub.connect());
  // Looked up once, after the stub has connected. A missing window shows up in the next wait,
  // since IsWindowVisible is false for null.
  window = mainWindowOf(host.pid);
  ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window); }));
}

void HostRunning::TearDown() {
  endProgram(host);
  // Also ends instances of the program other than the one SetUp started. GoogleTest runs TearDown
  // even when an ASSERT in SetUp fails.
  endProcesses(L"pondlark.exe");
}
