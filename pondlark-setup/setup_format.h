// Small text helpers of the uninstaller: printf-like filling, UTF-8, the log's value forms.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One value for fillText: a number for %d, a text for %s.
using FormatArg = std::variant<long long, std::wstring>;

// Replaces %d and %s in order with the given values and %% with a percent sign.
std::wstring fillText(std::wstring_view format, std::initializer_list<FormatArg> args);

std::string toUtf8(std::wstring_view text);
std::wstring fromUtf8(std::string_view text);

// A flag as "true" or "false".
std::wstring flagText(bool on);

// A list of texts as "[a b c]".
std::wstring listText(const std::vector<std::wstring>& items);

// "2024/03/05 07:08:09 " + text + "\n": one line of the uninstaller's log.
std::wstring logLine(int year, int month, int day, int hour, int minute, int second, std::wstring_view text);

// The first line of every run.
std::wstring startLine(const std::vector<std::wstring>& args);

// Whether the install folder is handed to the delayed removal, and if not, why.
enum class FolderRemoval {
  scheduled,
  unquotable,  // its path would break out of the command's quotes or be expanded
  holdsLinks,  // the command would follow them
};

// The final detail after a removal from the install folder: where the folder goes, or how many files
// stayed; without a delayed removal, that the folder is the user's to delete.
std::wstring finalDetail(int failedFiles, std::wstring_view installFolder,
                         FolderRemoval removal = FolderRemoval::scheduled);

// The final detail after a run from elsewhere: what went, the files having stayed.
std::wstring notInstallDetail(bool loginRemoved, bool recordsRemoved);
