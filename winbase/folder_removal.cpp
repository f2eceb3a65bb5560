/*
 * Turns the outcome of removing a link, file or folder into one line of Korean text, for the log
 * or for the user. Each function picks a template and lets fillText put the values in; nothing
 * here touches the disk or keeps state. An empty result means there is nothing to tell.
 */
#include "winbase/folder_removal.h"

#include "winbase/text_format.h"

std::wstring linkLine(const std::wstring& link, const std::wstring& errorText) {
  if (errorText.empty()) return fillText(L"링크 삭제(가리키는 곳은 그대로) %s", {link});
  return fillText(L"링크 남김 %s: %s", {link, errorText});
}

// Only notStarted uses errorText, and its line leaves the folder out.
std::wstring removalLine(FolderRemoval how, const std::wstring& folder, const std::wstring& errorText) {
  switch (how) {
    case FolderRemoval::scheduled:
      return {};
    case FolderRemoval::holdsLinks:
      return fillText(L"폴더 정리 예약 안 함(링크가 남음): %s", {folder});
    case FolderRemoval::unquotable:
      return fillText(L"폴더 정리 예약 안 함(명령에 넘길 수 없는 경로): %s", {folder});
    case FolderRemoval::notStarted:
      return fillText(L"폴더 정리 예약 실패: %s", {errorText});
    case FolderRemoval::isLink:
      return fillText(L"폴더를 지우지 않음(폴더가 링크) → 그대로: %s", {folder});
    case FolderRemoval::userFolder:
      return fillText(L"폴더를 지우지 않음(드라이브·사용자 폴더) → 그대로: %s", {folder});
    case FolderRemoval::notInstall:
      return fillText(L"폴더를 지우지 않음(pondlark.exe 없음) → 그대로: %s", {folder});
  }
  // The switch has no default, so a compiler that checks enum switches can point out a newly added
  // value.
  return {};
}

std::wstring fileLeftLine(const std::wstring& file, const std::wstring& errorText) {
  return fillText(L"삭제 실패 %s: %s", {file, errorText});
}

std::wstring folderLeftText(FolderRemoval how, const std::wstring& folder) {
  switch (how) {
    case FolderRemoval::holdsLinks:
      return fillText(L"폴더 %s 에 다른 곳을 가리키는 링크가 있어 폴더는 남겨 두었어요. 직접 지워 주세요.",
                      {folder});
    // Both leave the user the same thing to do, so they share a text; removalLine keeps them apart
    // in the log.
    case FolderRemoval::unquotable:
    case FolderRemoval::notStarted:
      return fillText(L"폴더 %s 는 직접 지워 주세요.", {folder});
    case FolderRemoval::isLink:
      return fillText(L"폴더 %s 는 다른 곳을 가리키는 링크라서 그대로 두었어요.", {folder});
    case FolderRemoval::userFolder:
      return fillText(L"폴더 %s 는 드라이브나 사용자 폴더라서 그대로 두었어요.", {folder});
    case FolderRemoval::notInstall:
      return fillText(L"폴더 %s 는 설치 폴더가 아니라서 그대로 두었어요.", {folder});
    case FolderRemoval::scheduled:
      break;
  }
  return {};
}

std::wstring filesLeftText(int count, const std::wstring& folder) {
  return fillText(L"파일 %d개는 지우지 못했어요(사용 중). 폴더 %s 는 직접 지워 주세요.",
                  {static_cast<long long>(count), folder});
}
