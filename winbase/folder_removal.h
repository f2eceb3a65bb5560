// What becomes of an install folder: whether it is the app's to clear and to hand to the delayed removal,
// and the texts that tell it in a log and to the user.
#pragma once

#include <string>

// Whether the folder is cleared and handed to the delayed removal, and if not, why.
enum class FolderRemoval {
  scheduled,
  holdsLinks,  // the command interpreter's tree removal would follow them out of the folder
  unquotable,  // not a full path, or a quote in it that would break out of the command's quotes
  notStarted,  // the command interpreter could not be started
  isLink,      // the folder itself leads elsewhere: what lies there is someone else's
  userFolder,  // a drive root, the profile, a known folder or a parent of one
  notInstall,  // not where the app was installed, or without the app's program file
};

// The log texts, each without its area tag ("[setup] ", "[uninstall] "): a link removed or left (with the
// error's text), and a removal that is not scheduled ("" when it is).
std::wstring linkLine(const std::wstring& link, const std::wstring& errorText);
std::wstring removalLine(FolderRemoval how, const std::wstring& folder, const std::wstring& errorText);
// A file of the folder that would not go.
std::wstring fileLeftLine(const std::wstring& file, const std::wstring& errorText);

// What the user is told of a folder that stays: why, and where; "" when it goes.
std::wstring folderLeftText(FolderRemoval how, const std::wstring& folder);

// What the user is told of files that would not go and that the delayed removal does not try again (it
// names only those lying directly in the folder): they stay, and the folder with them.
std::wstring filesLeftText(int count, const std::wstring& folder);
