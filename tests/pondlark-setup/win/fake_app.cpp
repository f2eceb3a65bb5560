// A stand-in for the running app: takes the single-instance mutex (unless --no-mutex) and waits to be ended.
#include <windows.h>

#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  bool mutex = !(argc > 1 && std::wstring(argv[1]) == L"--no-mutex");
  LocalFree(argv);
  if (mutex) CreateMutexW(nullptr, TRUE, L"Local\\Pondlark.SingleInstance.v1");
  Sleep(120000);  // a test that forgot it must not leave it behind for long
  return 0;
}
