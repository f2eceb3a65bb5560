// What becomes of an install folder's delayed removal, and the texts that tell it in a log and to the user.
#pragma once

#include <string>

// Whether the folder is handed to the delayed removal, and if not, why.
enum class FolderRemoval {
  scheduled,
  holdsLinks,  // the command interpreter's tree removal would follow them out of the folder
  unquotable,  // a root, or a path that would break out of the command's quotes or be expanded
  notStarted,  // the command interpreter could not be started
};

// The log texts, each without its area tag ("[setup] ", "[uninstall] "): a link removed or left (with the
// error's text), and a removal that is not scheduled ("" when it is).
std::wstring linkLine(const std::wstring& link, const std::wstring& errorText);
std::wstring removalLine(FolderRemoval how, const std::wstring& folder, const std::wstring& errorText);

// What the user is told of a folder that stays: to remove it by hand, and why; "" when it goes.
std::wstring folderLeftText(FolderRemoval how, const std::wstring& folder);
