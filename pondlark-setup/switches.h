// The uninstaller's command line: switch spellings and their parsing.
#pragma once

#include <string>
#include <vector>

struct Switches {
  bool quiet = false;   // no window, no question, no message box
  std::wstring dir;     // accepted, without effect
  bool nokill = false;  // a running app is an error instead of being ended
  bool nolaunch = false;
  bool all = false;  // also remove the user's records
};

// Two leading dashes or a leading slash become one dash; a slash before a path (it holds a backslash) stays.
std::vector<std::wstring> normalizeArgs(const std::vector<std::wstring>& args);

// Reads switches in order; stops silently at the first argument that is not a switch or is not understood.
Switches parseSwitches(const std::vector<std::wstring>& normalized);
