// Copying the program's files and folders into the install folder.
#pragma once

#include <windows.h>

#include <string>

// Copies a file over any file of that name, a read-only one too. Answers 0 or the system error.
DWORD copyOneFile(const std::wstring& from, const std::wstring& to);

// Copies a folder with everything in it into `to` (created as needed), overwriting files. Links inside are
// skipped. Answers 0 or the first error; it goes on past errors.
DWORD copyTree(const std::wstring& from, const std::wstring& to);
