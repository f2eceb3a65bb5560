// Helpers of the host's tests under Wine: starting pondlark.exe with the stub engine, talking to the stub,
// finding windows, input, the registry and files.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/method_codec.h"
#include "tests/engine/value_print.h"

// Folders of the test run.
std::wstring BinFolder();      // the test program, pondlark.exe, pondlark-setup.exe, data\pondlark-app.dll
std::wstring ScreensFolder();  // screenshots kept for review

// A program started by a test; ended (if still running) by End.
struct Child {
  HANDLE process = nullptr;
  DWORD pid = 0;
};
Child Start(const std::wstring& exe, const std::wstring& args);
// The exit code, or STILL_ACTIVE when it did not end within the time.
DWORD WaitExit(const Child& child, DWORD ms);
void End(Child& child);
bool WaitUntil(const std::function<bool()>& condition, DWORD ms = 10000);
// Pumps this thread's messages while waiting.
bool PumpUntil(const std::function<bool()>& condition, DWORD ms = 10000);

// The host's main window of a process, when it exists.
HWND MainWindowOf(DWORD pid);
// Asks the host to quit as the tray menu's "종료" does, and waits for its exit code.
DWORD QuitHost(Child& child);
// Ends any pondlark.exe a test left behind.
void EndStrayHosts();

// A connection to the stub engine in the running host.
class StubClient {
 public:
  // Waits until the stub listens (the host has created its engine).
  bool Connect(DWORD ms = 15000);
  ~StubClient();

  engine::Value Request(const engine::Value& request);
  // Sends a request without waiting for its answer; Receive takes it later.
  bool Post(const engine::Value& request);
  std::optional<engine::Value> Receive();

  struct Answer {
    int32_t status = -1;  // POND_REPLY_*
    engine::MethodReply reply;
    int32_t order = -1;
  };
  std::vector<Answer> CallAll(const std::vector<engine::MethodCall>& calls);
  Answer Call(const std::string& method, engine::Value args = {});
  // The result of a call answered with success; null otherwise (with a test failure).
  engine::Value Result(const std::string& method, engine::Value args = {});
  bool PostCall(const std::string& method, engine::Value args = {});
  std::optional<Answer> ReceiveAnswer();
  engine::Value State();
  void Frame();

 private:
  HANDLE _pipe = INVALID_HANDLE_VALUE;
};

engine::Value CallRequest(const std::vector<engine::MethodCall>& calls);

// A map, for short test code.
engine::Value Args(std::initializer_list<std::pair<const std::string, engine::Value>> entries);
std::vector<std::string> Texts(const engine::Value& list);

// Input as a user gives it.
void MoveCursor(int x, int y);
void MouseButton(DWORD flags);                // MOUSEEVENTF_LEFTDOWN and so on
void Keys(std::initializer_list<WORD> down);  // pressed in order, released in reverse

// Files and the registry under HKEY_CURRENT_USER.
void WriteText(const std::wstring& path, const std::string& content);
std::string ReadText(const std::wstring& path);
bool Exists(const std::wstring& path);
void MakeFolders(const std::wstring& path);
void RemoveAll(const std::wstring& path);
std::vector<std::wstring> FilesBelow(const std::wstring& folder);  // relative paths, sorted
void SetRegString(const std::wstring& key, const std::wstring& name, const std::wstring& value);
std::optional<std::wstring> RegString(const std::wstring& key, const std::wstring& name);
std::optional<DWORD> RegDword(const std::wstring& key, const std::wstring& name);
bool RegKeyExists(const std::wstring& key);
void SetLogPixels(DWORD dpi);

// A window of this process filled with one colour, on top of others.
class ColourWindow {
 public:
  ColourWindow(RECT rect, COLORREF colour);
  ~ColourWindow();
  HWND handle() const { return _window; }
  int clicks() const { return _clicks; }

 private:
  static LRESULT CALLBACK _proc(HWND, UINT, WPARAM, LPARAM);
  HWND _window = nullptr;
  COLORREF _colour;
  int _clicks = 0;
};

// The screen's pixels in a rectangle, as RGB rows, kept as a PNG under the screens folder.
void SaveScreen(const RECT& rect, const wchar_t* name);

// A JPEG decoded with the system's imaging component: size and the pixel at (x, y).
struct Picture {
  UINT width = 0, height = 0;
  std::vector<uint8_t> bgra;
  COLORREF at(UINT x, UINT y) const;
};
std::optional<Picture> DecodeJpeg(const engine::Bytes& bytes);
bool CloseColour(COLORREF a, COLORREF b, int tolerance = 12);
