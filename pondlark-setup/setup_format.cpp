#include "pondlark-setup/setup_format.h"

#include <cstdio>

#include "pondlark-setup/footprint.h"
#include "pondlark-setup/setup_texts.h"
#include "winbase/text_format.h"

std::wstring flagText(bool on) {
  return on ? L"true" : L"false";
}

std::wstring listText(const std::vector<std::wstring>& items) {
  std::wstring out = L"[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += L' ';
    out += items[i];
  }
  return out + L"]";
}

std::wstring logLine(int year, int month, int day, int hour, int minute, int second, std::wstring_view text) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", year, month, day, hour, minute,
                second);
  std::wstring out(stamp, stamp + std::char_traits<char>::length(stamp));
  out += text;
  out += L'\n';
  return out;
}

std::wstring startLine(const std::vector<std::wstring>& args) {
  return fillText(kLogStart,
                  {std::wstring(kSetupVersion), std::wstring(kSetupBuild), flagText(true), listText(args)});
}

std::wstring askExplanation(bool installFolder, bool recordsTicked, bool documentsKnown) {
  const std::wstring whatGoes = installFolder ? kAskWhatGoes : kAskWhatGoesNotInstall;
  if (!recordsTicked) return whatGoes + L" " + kAskRecordsStay;
  return whatGoes + L" " + (documentsKnown ? kAskRecordsGo : kAskLoginGoes);
}

std::wstring finalDetail(int failedFiles, std::wstring_view installFolder, FolderRemoval removal) {
  if (removal != FolderRemoval::scheduled) return folderLeftText(removal, std::wstring(installFolder));
  if (failedFiles == 0) return fillText(kDetailGone, {std::wstring(installFolder)});
  return fillText(kDetailFailedFiles, {static_cast<long long>(failedFiles)});
}

std::wstring notInstallDetail(bool loginRemoved, bool recordsRemoved) {
  if (recordsRemoved) return kDetailNotInstallRecords;
  return loginRemoved ? kDetailNotInstallLogin : kDetailNotInstall;
}
