#include "tests/host/win32/host_fixture.h"

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/pond_engine.h"
#include "host/win32/file_tree.h"
#include "host/win32/host_names.h"
#include "host/win32/tray_icon.h"
#include "host/win32/win_util.h"
#include "tests/host/win32/stub_protocol.h"
#include "tests/pondlark-setup/win/png_writer.h"

using engine::Value;

std::wstring BinFolder() {
  std::wstring exe = OwnProgramPath();
  return exe.substr(0, exe.find_last_of(L'\\'));
}

std::wstring ScreensFolder() {
  std::wstring bin = BinFolder();
  return bin.substr(0, bin.find_last_of(L'\\')) + L"\\screens";
}

Child Start(const std::wstring& exe, const std::wstring& args) {
  std::wstring line = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Child c;
  const std::wstring cwd = TempFolder();
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &si, &pi))
    return c;
  CloseHandle(pi.hThread);
  c.process = pi.hProcess;
  c.pid = pi.dwProcessId;
  return c;
}

DWORD WaitExit(const Child& child, DWORD ms) {
  if (!child.process || WaitForSingleObject(child.process, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(child.process, &code);
  return code;
}

void End(Child& child) {
  if (!child.process) return;
  if (WaitForSingleObject(child.process, 0) != WAIT_OBJECT_0) {
    TerminateProcess(child.process, 99);
    WaitForSingleObject(child.process, 5000);
  }
  CloseHandle(child.process);
  child = {};
}

bool WaitUntil(const std::function<bool()>& condition, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
}

bool PumpUntil(const std::function<bool()>& condition, DWORD ms) {
  return WaitUntil(
      [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
        return condition();
      },
      ms);
}

HWND MainWindowOf(DWORD pid) {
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

DWORD QuitHost(Child& child) {
  if (HWND w = MainWindowOf(child.pid)) PostMessageW(w, WM_COMMAND, kTrayMenuQuit, 0);
  DWORD code = WaitExit(child, 15000);
  End(child);
  return code;
}

void EndStrayHosts() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e;
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (CompareStringOrdinal(e.szExeFile, -1, L"pondlark.exe", -1, TRUE) != CSTR_EQUAL) continue;
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, e.th32ProcessID)) {
      TerminateProcess(h, 99);
      WaitForSingleObject(h, 5000);
      CloseHandle(h);
    }
  }
  CloseHandle(snap);
}

bool StubClient::Connect(DWORD ms) {
  return WaitUntil(
      [&] {
        _pipe = CreateFileW(kStubPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        return _pipe != INVALID_HANDLE_VALUE;
      },
      ms);
}

StubClient::~StubClient() {
  if (_pipe != INVALID_HANDLE_VALUE) CloseHandle(_pipe);
}

bool StubClient::Post(const Value& request) {
  return _pipe != INVALID_HANDLE_VALUE && SendValue(_pipe, request);
}

std::optional<Value> StubClient::Receive() {
  if (_pipe == INVALID_HANDLE_VALUE) return std::nullopt;
  return ReceiveValue(_pipe);
}

Value StubClient::Request(const Value& request) {
  if (!Post(request)) {
    ADD_FAILURE() << "the stub engine cannot be reached";
    return {};
  }
  auto answer = Receive();
  if (!answer) ADD_FAILURE() << "the stub engine did not answer";
  return answer ? *answer : Value();
}

Value CallRequest(const std::vector<engine::MethodCall>& calls) {
  engine::List list;
  for (const engine::MethodCall& c : calls)
    list.push_back(Value::map(
        {{"channel", Value::text("pondlark/overlay")}, {"message", Value::bytes(*engine::encodeCall(c))}}));
  return Value::map({{"op", Value::text("call")}, {"calls", Value::list(list)}});
}

namespace {

std::vector<StubClient::Answer> ReadAnswers(const Value& response) {
  std::vector<StubClient::Answer> out;
  const Value* answers = response.find("answers");
  if (!answers || !answers->ifList()) return out;
  for (const Value& a : *answers->ifList()) {
    StubClient::Answer answer;
    answer.status = *a.find("status")->ifInt32();
    answer.order = *a.find("order")->ifInt32();
    const engine::Bytes& bytes = *a.find("bytes")->ifBytes();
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

std::vector<StubClient::Answer> StubClient::CallAll(const std::vector<engine::MethodCall>& calls) {
  return ReadAnswers(Request(CallRequest(calls)));
}

StubClient::Answer StubClient::Call(const std::string& method, Value args) {
  auto answers = CallAll({{method, std::move(args)}});
  if (answers.size() != 1) {
    ADD_FAILURE() << method << " was not answered";
    return {};
  }
  return answers[0];
}

Value StubClient::Result(const std::string& method, Value args) {
  Answer a = Call(method, std::move(args));
  EXPECT_EQ(a.status, POND_REPLY_ANSWERED) << method;
  EXPECT_EQ(a.reply.kind, engine::MethodReply::Kind::success) << method;
  return a.reply.result;
}

bool StubClient::PostCall(const std::string& method, Value args) {
  return Post(CallRequest({{method, std::move(args)}}));
}

std::optional<StubClient::Answer> StubClient::ReceiveAnswer() {
  auto response = Receive();
  if (!response) return std::nullopt;
  auto answers = ReadAnswers(*response);
  if (answers.size() != 1) return std::nullopt;
  return answers[0];
}

Value StubClient::State() {
  return Request(Value::map({{"op", Value::text("state")}}));
}

void StubClient::Frame() {
  Request(Value::map({{"op", Value::text("frame")}}));
}

Value Args(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return Value::map(engine::Map(entries));
}

std::vector<std::string> Texts(const Value& list) {
  std::vector<std::string> out;
  if (const engine::List* l = list.ifList())
    for (const Value& v : *l)
      out.push_back(v.ifText() ? *v.ifText() : "?");
  return out;
}

void MoveCursor(int x, int y) {
  // An absolute move in the 0..65535 scale of the primary screen, rounded up so that it lands on (x, y).
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = static_cast<LONG>((static_cast<int64_t>(x) * 65536 + width - 1) / width);
  in.mi.dy = static_cast<LONG>((static_cast<int64_t>(y) * 65536 + height - 1) / height);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
}

void MouseButton(DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  SendInput(1, &in, sizeof in);
}

void Keys(std::initializer_list<WORD> down) {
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

void MakeFolders(const std::wstring& path) {
  SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
}

void WriteText(const std::wstring& path, const std::string& content) {
  MakeFolders(path.substr(0, path.find_last_of(L'\\')));
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(h);
}

std::string ReadText(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got)
    bytes.append(buf, got);
  CloseHandle(h);
  return bytes;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveAll(const std::wstring& path) {
  RemoveTree(path);
}

namespace {

void Walk(const std::wstring& root, const std::wstring& rel, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW((root + (rel.empty() ? L"" : L"\\" + rel) + L"\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = d.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring child = rel.empty() ? name : rel + L"\\" + name;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Walk(root, child, out);
    } else {
      out.push_back(child);
    }
  } while (FindNextFileW(h, &d));
  FindClose(h);
}

}  // namespace

std::vector<std::wstring> FilesBelow(const std::wstring& folder) {
  std::vector<std::wstring> out;
  Walk(folder, L"", out);
  std::sort(out.begin(), out.end());
  return out;
}

void SetRegString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

std::optional<std::wstring> RegString(const std::wstring& key, const std::wstring& name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring out(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, out.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  out.resize(wcsnlen(out.c_str(), out.size()));
  return out;
}

std::optional<DWORD> RegDword(const std::wstring& key, const std::wstring& name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool RegKeyExists(const std::wstring& key) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

void SetLogPixels(DWORD dpi) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(k, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  RegCloseKey(k);
}

ColourWindow::ColourWindow(RECT rect, COLORREF colour) : _colour(colour) {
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
  if (m == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(w, m, wp, lp);
}

void SaveScreen(const RECT& rect, const wchar_t* name) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(w) * h * 3);
  const auto* bgra = static_cast<const uint8_t*>(bits);
  for (int i = 0; i < w * h; ++i) {
    rgb.push_back(bgra[i * 4 + 2]);
    rgb.push_back(bgra[i * 4 + 1]);
    rgb.push_back(bgra[i * 4 + 0]);
  }
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  MakeFolders(ScreensFolder());
  WriteText(ScreensFolder() + L"\\" + name, encodePng(w, h, rgb));
}

COLORREF Picture::at(UINT x, UINT y) const {
  const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
  return RGB(p[2], p[1], p[0]);
}

std::optional<Picture> DecodeJpeg(const engine::Bytes& bytes) {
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
  if (converter) converter->Release();
  if (frame) frame->Release();
  if (decoder) decoder->Release();
  if (stream) stream->Release();
  factory->Release();
  return out;
}

bool CloseColour(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}
