// The install log: one UTF-8 line per entry in the temporary folder's pondlark-install.log.
#pragma once

#include <string>

// Appends the line with CR LF; dropped when the file cannot be opened.
void AppendInstallLog(const std::wstring& text);
std::wstring InstallLogPath();
