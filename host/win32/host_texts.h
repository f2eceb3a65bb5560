// The host's own texts, used as they stand.
#pragma once

// The window title, the tray tip and the shortcut's description.
inline constexpr wchar_t kAppTitle[] = L"폰드라크";
inline constexpr wchar_t kTrayMenuOpenText[] = L"열기";
inline constexpr wchar_t kTrayMenuQuitText[] = L"종료";
inline constexpr wchar_t kHideBalloonText[] = L"트레이에서 계속 켜져 있어요. 두 번 눌러 다시 열 수 있어요.";
inline constexpr wchar_t kPickerInstruction[] = L"공유할 구역을 마우스로 그려 주세요  (Esc = 취소)";
inline constexpr wchar_t kLogUninstallStart[] = L"[uninstall] 시작";
// The uninstall's further lines: this tag, then a text shared with the uninstaller.
inline constexpr wchar_t kLogUninstallTag[] = L"[uninstall] ";
// What the user is told, as the uninstaller tells it on its final page.
inline constexpr wchar_t kLogNotice[] = L"안내: ";
inline constexpr wchar_t kLogAlreadyInstalled[] = L"  이미 설치 위치 → 그대로 실행";
inline constexpr wchar_t kLogPortable[] = L"  --portable → 설치 안 함";
inline constexpr wchar_t kLogNoLocalAppData[] = L"  LocalAppData 미상 → 그냥 실행";
inline constexpr wchar_t kLogCopyFailed[] = L"  복사 실패 → 설치 포기, 여기서 실행";
inline constexpr wchar_t kLogLaunched[] = L"  설치본 실행됨";
inline constexpr wchar_t kLogLaunchFailed[] = L"  설치본 실행 실패 err=";
inline constexpr wchar_t kLogInstallDone[] = L"  설치 완료 → 종료";
