/*
 * Builds the uninstaller's log lines and window sentences from values passed in, without touching
 * the system. askExplanation words what will happen before the removal, finalPage what did happen
 * after it. finalPage collects sentences in a fixed order, joins them with spaces, and then picks
 * the status and ending from the same Outcome, so text and ending have to be changed together.
 */
#include "pondlark-setup/setup_format.h"

#include <cstdio>

#include "pondlark-setup/footprint.h"
#include "pondlark-setup/setup_texts.h"
#include "winbase/text_format.h"

std::wstring flagText(bool on) {
  return on ? L"true" : L"false";
}

// No items give "[]". Items are not quoted, so one that contains a space looks like two.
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
  // The stamp is plain ASCII, so widening it char by char is exact.
  std::wstring out(stamp, stamp + std::char_traits<char>::length(stamp));
  out += text;
  out += L'\n';
  return out;
}

std::wstring startLine(const std::vector<std::wstring>& args) {
  return fillText(kLogStart,
                  {std::wstring(kSetupVersion), std::wstring(kSetupBuild), flagText(true), listText(args)});
}

// The first sentence depends on the folder's verdict, the second on the records. When the
// Documents folder is unknown, the ticked case uses a different sentence, as drawings there cannot
// be promised.
std::wstring askExplanation(FolderRemoval folder, bool recordsTicked, bool documentsKnown) {
  std::wstring whatGoes;
  switch (folder) {
    case FolderRemoval::isLink:
      whatGoes = kAskWhatGoesLink;
      break;
    case FolderRemoval::userFolder:
      whatGoes = kAskWhatGoesUserFolder;
      break;
    case FolderRemoval::scheduled:
      whatGoes = kAskWhatGoes;
      break;
    case FolderRemoval::unquotable:
      whatGoes = kAskWhatGoesFolderStays;
      break;
    default:
      whatGoes = kAskWhatGoesNotInstall;
      break;
  }
  if (!recordsTicked) return whatGoes + L" " + kAskRecordsStay;
  return whatGoes + L" " + (documentsKnown ? kAskRecordsGo : kAskLoginGoes);
}

namespace {

// "바로가기·…(예전 버전 포함)과 로그인 정보·설정을 지웠어요.": the entries, and the records that went.
std::wstring whatWent(const Outcome& o) {
  // Stays empty when the records were not ticked; the sentence then names the entries alone.
  std::vector<std::wstring> records;
  if (o.recordsTicked) {
    if (!o.loginLeft) records.push_back(kDetailLogin);
    if (!o.prefsLeft) records.push_back(kDetailPrefs);
    if (o.documentsKnown && !o.drawingsLeft) records.push_back(kDetailDrawings);
  }
  std::wstring out = kDetailWhatWent;
  for (size_t i = 0; i < records.size(); ++i)
    out += (i ? L"·" : L"과 ") + records[i];
  // The object particle follows the last word: "정보" ends in a vowel, the others do not.
  out += !records.empty() && records.back() == kDetailLogin ? L"를" : L"을";
  return out + kDetailDeleted;
}

std::wstring joined(const std::vector<std::wstring>& items) {
  std::wstring out;
  for (const std::wstring& item : items)
    out += (out.empty() ? L"" : L", ") + item;
  return out;
}

}  // namespace

// The folder sentence comes first, in one of four forms: folder left, everything gone, failed
// files that were retried, or files left behind.
FinalPage finalPage(const Outcome& o) {
  std::vector<std::wstring> parts;
  if (o.folder != FolderRemoval::scheduled) {
    parts.push_back(folderLeftText(o.folder, o.folderPath));
  } else if (o.failedFiles == 0) {
    parts.push_back(fillText(kDetailGone, {o.folderPath}));
  } else if (o.failedRetried) {
    parts.push_back(fillText(kDetailFailedFiles, {static_cast<long long>(o.failedFiles)}));
  } else {
    parts.push_back(filesLeftText(o.failedFiles, o.folderPath));
  }
  if (o.refused) parts.push_back(whatWent(o));
  if (!o.recordsLeft.empty()) parts.push_back(fillText(kDetailRecordsLeft, {joined(o.recordsLeft)}));
  if (o.recordsTicked && o.loginLeft) parts.push_back(kDetailLoginLeft);

  FinalPage page;
  for (const std::wstring& part : parts)
    page.detail += (page.detail.empty() ? L"" : L" ") + part;
  // Failed files that were retried do not count as left: two of them, with nothing else remaining,
  // still end in kAllDone, though the detail mentions them.
  const bool filesLeft = o.folder == FolderRemoval::scheduled && o.failedFiles > 0 && !o.failedRetried;
  // Tested before the folder's own case, so when both a record and the folder stay, the status is
  // kSomeLeft rather than kFolderLeft.
  if (filesLeft || !o.recordsLeft.empty() || (o.recordsTicked && o.loginLeft)) {
    page.status = kSomeLeft;
    page.ending = Ending::partial;
  } else if (o.folder != FolderRemoval::scheduled) {
    page.status = kFolderLeft;
    page.ending = Ending::partial;
  } else {
    // The ending is not set here, so this case relies on FinalPage's default.
    page.status = kAllDone;
  }
  return page;
}
