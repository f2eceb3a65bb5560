// The uninstaller's log: pondlark-uninstall.log in the temporary folder, one dated line per entry.
#pragma once

#include <string>
#include <string_view>

void openSetupLog();
void closeSetupLog();

// Appends one line; without an open file the line goes to the standard error stream.
void logText(std::wstring_view text);

// The log file's full path ("" when the temporary folder is unknown).
std::wstring setupLogPath();
