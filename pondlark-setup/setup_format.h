// The uninstaller's texts: the log's value forms and lines, the question's explanation, the final detail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "winbase/folder_removal.h"

// A flag as "true" or "false".
std::wstring flagText(bool on);

// A list of texts as "[a b c]".
std::wstring listText(const std::vector<std::wstring>& items);

// "2024/03/05 07:08:09 " + text + "\n": one line of the uninstaller's log.
std::wstring logLine(int year, int month, int day, int hour, int minute, int second, std::wstring_view text);

// The first line of every run.
std::wstring startLine(const std::vector<std::wstring>& args);

// What the question says will happen: from the install folder or from elsewhere, and with the records'
// box ticked or not; ticked without a Documents folder, only the saved login goes with the rest.
std::wstring askExplanation(bool installFolder, bool recordsTicked, bool documentsKnown);

// The final detail after a removal from the install folder: where the folder goes, or how many files
// stayed; without a delayed removal, that the folder is the user's to delete.
std::wstring finalDetail(int failedFiles, std::wstring_view installFolder,
                         FolderRemoval removal = FolderRemoval::scheduled);

// The final detail after a run from elsewhere: what went, the files having stayed.
std::wstring notInstallDetail(bool loginRemoved, bool recordsRemoved);
