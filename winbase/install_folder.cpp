#include "winbase/install_folder.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

#include "winbase/footprint.h"
#include "winbase/path_text.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"

namespace {

// Each folder that could be looked up, as named and where it really is.
std::vector<std::wstring> withRealLocations(const std::vector<std::wstring>& named) {
  std::vector<std::wstring> out;
  for (const std::wstring& folder : named) {
    if (folder.empty()) continue;
    out.push_back(folder);
    std::wstring real = realLocation(folder);
    if (!real.empty()) out.push_back(real);
  }
  return out;
}

// The folders no install folder may be or hold, each as named and where it really is; those that cannot
// be looked up are left out.
std::vector<std::wstring> protectedFolders() {
  static const KNOWNFOLDERID* const kKnown[] = {
      &FOLDERID_Profile,
      &FOLDERID_UserProfiles,
      &FOLDERID_Public,
      &FOLDERID_Desktop,
      &FOLDERID_Documents,
      &FOLDERID_Downloads,
      &FOLDERID_Pictures,
      &FOLDERID_Music,
      &FOLDERID_Videos,
      &FOLDERID_Favorites,
      &FOLDERID_Links,
      &FOLDERID_Contacts,
      &FOLDERID_SavedGames,
      &FOLDERID_SkyDrive,
      &FOLDERID_RoamingAppData,
      &FOLDERID_LocalAppData,
      &FOLDERID_LocalAppDataLow,
      &FOLDERID_Programs,
      &FOLDERID_StartMenu,
      &FOLDERID_Startup,
      &FOLDERID_SendTo,
      &FOLDERID_Templates,
      &FOLDERID_UserProgramFiles,
      &FOLDERID_PublicDesktop,
      &FOLDERID_PublicDocuments,
      &FOLDERID_CommonPrograms,
      &FOLDERID_CommonStartMenu,
      &FOLDERID_ProgramData,
      &FOLDERID_ProgramFiles,
      &FOLDERID_ProgramFilesX86,
      &FOLDERID_ProgramFilesCommon,
      &FOLDERID_Windows,
      &FOLDERID_System,
      &FOLDERID_Fonts,
  };
  std::vector<std::wstring> named;
  for (const KNOWNFOLDERID* id : kKnown)
    named.push_back(knownFolder(*id));
  for (const wchar_t* variable :
       {L"USERPROFILE", L"APPDATA", L"LOCALAPPDATA", L"ProgramFiles", L"SystemRoot"})
    named.push_back(envVar(variable));
  named.push_back(tempFolder());
  // Where per-user programs are installed, also on a system that does not know it as a folder of its own.
  const std::wstring local = knownFolder(FOLDERID_LocalAppData);
  if (!local.empty()) named.push_back(joinPath(local, L"Programs"));

  return withRealLocations(named);
}

// The system's own form of a path it gave ("\\?\C:\x", "\\?\UNC\srv\sh\x") in the plain form it is
// compared in.
std::wstring plainForm(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// The folder that holds every user's profile, as named and where it really is.
std::vector<std::wstring> usersFolders() {
  std::vector<std::wstring> named = {knownFolder(FOLDERID_UserProfiles)};
  for (const std::wstring& profile : {knownFolder(FOLDERID_Profile), envVar(L"USERPROFILE")}) {
    if (!profile.empty()) named.push_back(folderOf(profile));
  }
  return withRealLocations(named);
}

bool coversProtected(const std::wstring& folder, const std::wstring& real) {
  const std::wstring where = real.empty() ? std::wstring() : plainForm(real);
  for (const std::wstring& p : protectedFolders()) {
    const std::wstring plain = plainForm(p);
    if (coversFolder(folder, plain) || (!where.empty() && coversFolder(where, plain))) return true;
  }
  // Another account's profile is as much a user's folder as this one's.
  for (const std::wstring& users : usersFolders()) {
    const std::wstring plain = plainForm(users);
    if (directlyIn(folder, plain) || (!where.empty() && directlyIn(where, plain))) return true;
  }
  return false;
}

}  // namespace

FolderRemoval folderRefusal(const std::wstring& folder) {
  if (isRootPath(folder)) return FolderRemoval::userFolder;
  if (!fullFolderPath(folder)) return FolderRemoval::unquotable;
  if (isLinkItself(folder)) return FolderRemoval::isLink;
  if (coversProtected(folder, realLocation(folder))) return FolderRemoval::userFolder;
  return FolderRemoval::scheduled;
}

FolderRemoval installFolderCheck(const std::wstring& folder, std::wstring* real) {
  if (real) real->clear();
  const FolderRemoval refusal = folderRefusal(folder);
  if (refusal != FolderRemoval::scheduled) return refusal;
  if (!isRegularFile(joinPath(folder, kProgramName))) return FolderRemoval::notInstall;
  const std::wstring where = realLocation(folder);
  if (where.empty()) return FolderRemoval::notInstall;
  if (real) *real = where;
  return FolderRemoval::scheduled;
}
