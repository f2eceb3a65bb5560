// The uninstaller's texts: the log's value forms and lines, the question's explanation, the final detail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pondlark-setup/progress.h"
#include "winbase/folder_removal.h"

// A flag as "true" or "false".
std::wstring flagText(bool on);

// A list of texts as "[a b c]".
std::wstring listText(const std::vector<std::wstring>& items);

// "2024/03/05 07:08:09 " + text + "\n": one line of the uninstaller's log.
std::wstring logLine(int year, int month, int day, int hour, int minute, int second, std::wstring_view text);

// The first line of every run.
std::wstring startLine(const std::vector<std::wstring>& args);

// What the question says will happen: the folder it runs from cleared (scheduled), its files cleared but
// the folder left to the user (unquotable), or why its files stay; and with the records' box ticked or
// not; ticked without a Documents folder, only the saved login goes with the rest.
std::wstring askExplanation(FolderRemoval folder, bool recordsTicked, bool documentsKnown);

// What a removal did, for its final page.
struct Outcome {
  // The install folder: scheduled when it goes once the window closes, else why it stays.
  FolderRemoval folder = FolderRemoval::scheduled;
  std::wstring folderPath;
  bool refused = false;  // its files were left alone from the start
  int failedFiles = 0;
  bool failedRetried = true;  // the delayed removal tries every one of them again
  bool recordsTicked = false;
  bool documentsKnown = true;
  // What of the records stayed although asked for: where, as the user is shown it, and which kinds.
  std::vector<std::wstring> recordsLeft;
  bool drawingsLeft = false, prefsLeft = false, loginLeft = false;
};

struct FinalPage {
  std::wstring status, detail;
  Ending ending = Ending::complete;
};

// The final page: "다 지웠어요" only when everything asked for went; otherwise what stayed and where, and,
// when the folder's files were left alone, what went instead.
FinalPage finalPage(const Outcome& outcome);
