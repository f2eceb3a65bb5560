// System look-ups of the Windows programs: known folders, the environment, their own path, system errors.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

// The path of a known folder of the current user, empty when it cannot be obtained.
std::wstring knownFolder(REFKNOWNFOLDERID id);

// An environment variable, empty when unset.
std::wstring envVar(const wchar_t* name);

// The full path of the running program file; empty, with *error set when given, when it cannot be read.
std::wstring ownProgramPath(DWORD* error = nullptr);

// The system's temporary folder without a trailing separator, empty when unknown.
std::wstring tempFolder();
// The system folder (System32), empty when unknown.
std::wstring systemFolder();

// The program's arguments after the program name, split by the system's rules.
std::vector<std::wstring> commandLineArguments();

bool fileExists(const std::wstring& path);
bool folderExists(const std::wstring& path);
// A file that is no link.
bool isRegularFile(const std::wstring& path);

// A system error in words, its number after them.
std::wstring errorText(DWORD error);

// Libraries load from the system folder only: started from a downloads folder, a program must not pick up
// DLLs lying beside it. Nothing changes on a system without the loader's update that allows it.
void loadLibrariesFromSystemOnly();

// A function of a system library already loaded, looked up by name; null when missing.
template <typename Fn>
Fn systemFunction(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (!m) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}
