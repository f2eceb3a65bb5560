// Copying and removing folder trees without ever following a link.
#pragma once

#include <windows.h>

#include <string>

// Copies a file over any file of that name, a read-only one too. Answers 0 or the system error.
DWORD CopyOneFile(const std::wstring& from, const std::wstring& to);

// Copies a folder with everything in it into `to` (created as needed), overwriting files. Links inside are
// skipped. Answers 0 or the first error; it goes on past errors.
DWORD CopyTree(const std::wstring& from, const std::wstring& to);

// Removes a folder with everything in it; a link inside is removed, what it points at stays. A missing path
// is no error. Answers 0 or the first error; it goes on past errors.
DWORD RemoveTree(const std::wstring& path);
