// Finding and ending a running app: the single-instance mutex and processes by image name.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

// The failure of a removal step: the exit code, the sentence for the user, the system error behind it.
struct StepErr {
  int code = 0;
  std::wstring msg;
  std::optional<DWORD> err;

  // msg, or msg, ": " and the cause's text.
  std::wstring error() const;
};

// Every process of that image name (ignoring case), in snapshot order, except this one.
void eachProcess(const wchar_t* image, const std::function<void(DWORD)>& callback);
bool processExists(const wchar_t* image);

// The app's mutex can be opened, or a process of its image name runs.
bool appRunning();

// Ends a process with exit code 1, and logs it.
void killApp(DWORD pid);

// Ends a running app, or with nokill refuses to go on while it runs.
std::optional<StepErr> closeApp(bool nokill);
