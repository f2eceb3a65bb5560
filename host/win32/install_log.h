// The install log: one UTF-8 line per entry in the temporary folder's pondlark-install.log.
#pragma once

#include <string>

// Appends the line with CR LF; dropped when the file cannot be opened.
void appendInstallLog(const std::wstring& text);
std::wstring installLogPath();
