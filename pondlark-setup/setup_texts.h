// Every text the uninstaller shows or logs, in one table.
#pragma once

// Window.
inline constexpr wchar_t kAppName[] = L"폰드라크";
inline constexpr wchar_t kWindowTitle[] = L"폰드라크 지우기";
inline constexpr wchar_t kSubtitle[] = L"Pondlark 제거";
inline constexpr wchar_t kPreparing[] = L"준비 중…";
inline constexpr wchar_t kCancelLabel[] = L"취소";
inline constexpr wchar_t kCloseLabel[] = L"닫기";

// The question. Its explanation is what always goes, then what becomes of the records for the box's state.
inline constexpr wchar_t kAskTitle[] = L"폰드라크를 지울까요?";
inline constexpr wchar_t kAskWhatGoes[] = L"설치 폴더의 파일과 바로가기·자동 시작을 지워요.";
// The folder's files go, but the delayed removal cannot name the folder ("%" in its name): it stays.
inline constexpr wchar_t kAskWhatGoesFolderStays[] =
    L"설치 폴더의 파일과 바로가기·자동 시작을 지워요. 폴더는 남으니 직접 지워 주세요.";
// The folder it runs from is not cleared: not the install folder, a link, or a user's folder.
inline constexpr wchar_t kAskWhatGoesNotInstall[] =
    L"설치 폴더가 아니라서 파일은 그대로 두고, 바로가기·자동 시작·앱 목록 항목을 지워요.";
inline constexpr wchar_t kAskWhatGoesLink[] =
    L"설치 폴더가 링크라서 파일은 그대로 두고, 바로가기·자동 시작·앱 목록 항목을 지워요.";
inline constexpr wchar_t kAskWhatGoesUserFolder[] =
    L"설치 위치가 드라이브나 사용자 폴더라서 파일은 그대로 두고, 바로가기·자동 시작·앱 목록 항목을 지워요.";
inline constexpr wchar_t kAskRecordsStay[] = L"로그인 정보·그림 기록(문서\\Pondlark)은 남겨요.";
inline constexpr wchar_t kAskRecordsGo[] = L"로그인 정보·그림 기록(문서\\Pondlark)도 함께 지워요.";
// Ticked, but the Documents folder cannot be found: the drawings there cannot be reached.
inline constexpr wchar_t kAskLoginGoes[] =
    L"로그인 정보도 함께 지워요. 그림 기록은 문서 폴더를 찾지 못해 남아요.";
inline constexpr wchar_t kAskRecords[] = L"로그인 정보·기록도 함께 지우기";
inline constexpr wchar_t kAskConfirm[] = L"지우기";

// Steps.
inline constexpr wchar_t kStepClosing[] = L"실행 중인 폰드라크 닫는 중…";
inline constexpr wchar_t kStepRegistry[] = L"자동 시작·앱 목록에서 빼는 중…";
inline constexpr wchar_t kStepShortcuts[] = L"바로가기 지우는 중…";
inline constexpr wchar_t kStepFiles[] = L"파일 지우는 중… %d / %d";
inline constexpr wchar_t kStepRecords[] = L"기록 지우는 중…";
// The records step when the Documents folder cannot be found: only the preferences and the saved login go.
inline constexpr wchar_t kStepLogin[] = L"로그인 정보·설정 지우는 중…";
inline constexpr wchar_t kStepFinishing[] = L"마무리 중…";
inline constexpr wchar_t kAllDone[] = L"다 지웠어요";
// The final status when something stays: the folder by choice, or a record that could not be deleted.
inline constexpr wchar_t kFolderLeft[] = L"폴더는 남겨 두었어요";
inline constexpr wchar_t kSomeLeft[] = L"일부는 지우지 못했어요";
inline constexpr wchar_t kDetailGone[] = L"폴더 %s 는 이 창을 닫으면 사라져요.";
// Files that would not go, all tried again by the delayed removal (otherwise filesLeftText says they stay).
inline constexpr wchar_t kDetailFailedFiles[] =
    L"파일 %d개는 지우지 못했어요(사용 중). 창을 닫으면 다시 시도해요.";
// The folder's files stayed: what went instead, then "과" and the records when they went, and "을/를".
inline constexpr wchar_t kDetailWhatWent[] = L"바로가기·자동 시작·앱 목록 항목(예전 버전 포함)";
inline constexpr wchar_t kDetailLogin[] = L"로그인 정보";
inline constexpr wchar_t kDetailPrefs[] = L"설정";
inline constexpr wchar_t kDetailDrawings[] = L"그림 기록";
inline constexpr wchar_t kDetailDeleted[] = L" 지웠어요.";
// Records that stayed: where they are, those in Documents named as the question names them.
inline constexpr wchar_t kDetailRecordsLeft[] = L"%s 는 지우지 못했어요.";
inline constexpr wchar_t kDetailInDocuments[] = L"문서\\";
inline constexpr wchar_t kDetailLoginLeft[] = L"로그인 정보는 지우지 못했어요.";
inline constexpr wchar_t kDetailLogPrefix[] = L"자세한 내용: ";

// Failures.
inline constexpr wchar_t kErrNoOwnPath[] = L"내 위치를 모르겠어요";
inline constexpr wchar_t kErrAppRunning[] = L"폰드라크가 실행 중이에요. 닫고 다시 실행해 주세요";

// Log lines.
inline constexpr wchar_t kLogStart[] = L"[setup] 시작 v%s(%s) uninstaller=%s args=%s";
inline constexpr wchar_t kLogCancelled[] = L"[setup] 사용자가 취소";
inline constexpr wchar_t kLogKilling[] = L"[setup] 실행 중 → 종료";
inline constexpr wchar_t kLogOpenFailed[] = L"[setup] pid %d 열기 실패: %s";
inline constexpr wchar_t kLogKilled[] = L"[setup] pid %d 종료";
inline constexpr wchar_t kLogLegacyFolderFailed[] = L"[setup] 옛 폴더 삭제 실패(무시): %s";
inline constexpr wchar_t kLogFiles[] = L"[setup] 파일 %d개 삭제(실패 %d) — %s";
inline constexpr wchar_t kLogNotInstall[] = L"[setup] 설치 폴더가 아님(기록된 위치 %s) → 파일은 그대로: %s";
inline constexpr wchar_t kLogRecordDeleted[] = L"[setup] 기록 삭제 %s";
inline constexpr wchar_t kLogRecordFailed[] = L"[setup] 기록 삭제 실패 %s: %s";
inline constexpr wchar_t kLogNoDocuments[] = L"[setup] 문서 폴더를 찾지 못해 그림 기록은 그대로";
inline constexpr wchar_t kLogCredentialDeleted[] = L"[setup] 로그인 정보 삭제 %s";
inline constexpr wchar_t kLogCredentialFailed[] = L"[setup] 로그인 정보 삭제 실패 %s: %s";
inline constexpr wchar_t kLogDetail[] = L"[setup] 안내: %s";
inline constexpr wchar_t kLogEnding[] = L"[setup] 결과: %s";
// The tag before a text the uninstaller shares with the host's log (the links, the delayed removal).
inline constexpr wchar_t kLogTag[] = L"[setup] ";
inline constexpr wchar_t kLogAsked[] = L"[setup] 물음: %s";
inline constexpr wchar_t kLogFailed[] = L"[setup] 실패(%d): %s";
