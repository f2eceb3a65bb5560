// Helpers of the host's tests under Wine beyond the shared ones: the host's window, talking to the stub
// engine, input, the display's DPI, windows to click and pictures to read.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/method_codec.h"
#include "tests/engine/value_print.h"
#include "tests/support/win/win_fixture.h"

// The host's main window of a process, when it exists.
HWND mainWindowOf(DWORD pid);
// Asks the host to quit as the tray menu's "종료" does, and waits for its exit code.
DWORD quitHost(Child& child);

// A connection to the stub engine in the running host.
class StubClient {
 public:
  // Waits until the stub listens (the host has created its engine).
  bool connect(DWORD ms = 15000);
  ~StubClient();

  engine::Value request(const engine::Value& request);
  // Sends a request without waiting for its answer; Receive takes it later.
  bool post(const engine::Value& request);
  std::optional<engine::Value> receive();

  struct Answer {
    int32_t status = -1;  // POND_REPLY_*
    engine::MethodReply reply;
    int32_t order = -1;
  };
  std::vector<Answer> callAll(const std::vector<engine::MethodCall>& calls);
  Answer call(const std::string& method, engine::Value args = {});
  // The result of a call answered with success; null otherwise (with a test failure).
  engine::Value result(const std::string& method, engine::Value args = {});
  bool postCall(const std::string& method, engine::Value args = {});
  std::optional<Answer> receiveAnswer();
  engine::Value state();
  void frame();

 private:
  HANDLE _pipe = INVALID_HANDLE_VALUE;
};

engine::Value callRequest(const std::vector<engine::MethodCall>& calls);

// A map, for short test code.
engine::Value args(std::initializer_list<std::pair<const std::string, engine::Value>> entries);
std::vector<std::string> texts(const engine::Value& list);

// Input as a user gives it.
void moveCursor(int x, int y);
void mouseButton(DWORD flags);                // MOUSEEVENTF_LEFTDOWN and so on
void keys(std::initializer_list<WORD> down);  // pressed in order, released in reverse

// The display's DPI, as the system reads it at the next start of a program.
void setLogPixels(DWORD dpi);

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

// A JPEG decoded with the system's imaging component: size and the pixel at (x, y).
struct Picture {
  UINT width = 0, height = 0;
  std::vector<uint8_t> bgra;
  COLORREF at(UINT x, UINT y) const;
};
std::optional<Picture> decodeJpeg(const engine::Bytes& bytes);
bool closeColour(COLORREF a, COLORREF b, int tolerance = 12);

// pondlark.exe started from the build folder without installing, its engine reached and its window shown;
// ended after the test with any host it left.
class HostRunning : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Child host;
  StubClient stub;
  HWND window = nullptr;
};
