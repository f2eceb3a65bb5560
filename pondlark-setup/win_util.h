// Small Windows look-ups of the uninstaller: known folders, environment, own path, error texts.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>

// The path of a known folder of the current user, empty when it cannot be obtained.
std::wstring knownFolder(REFKNOWNFOLDERID id);

// An environment variable, empty when unset.
std::wstring envVar(const wchar_t* name);

// The full path of the running program file, empty with *error set when it cannot be obtained.
std::wstring ownProgramPath(DWORD* error);

// The system's temporary folder, without a trailing separator.
std::wstring tempFolder();

// A system error number as the system's message text.
std::wstring errorText(DWORD error);

// An absolute path in the form that lifts the classic length limit from file operations.
std::wstring longPath(const std::wstring& path);

bool isFolder(const std::wstring& path);
bool isRegularFile(const std::wstring& path);
