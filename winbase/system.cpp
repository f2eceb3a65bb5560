/*
 * Wraps Win32 queries so that callers get standard strings, vectors and plain booleans. Memory
 * that Windows allocates is copied and released before each return, and a failed query gives an
 * empty result. The path tests pass their argument through longPath first, and errorText leaves
 * the final wording to errorDescription.
 */
#include "winbase/system.h"

#include <shellapi.h>

#include "winbase/path_text.h"
#include "winbase/text_format.h"

std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw) out = raw;
  // Runs after a failed call too, since the buffer must be released either way; null is accepted.
  CoTaskMemFree(raw);
  return out;
}

std::wstring envVar(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  DWORD got = GetEnvironmentVariableW(name, out.data(), n);
  // The first call counts the terminator, the second does not: "abc" gives n = 4, then got = 3. A
  // value that grew in between gives got >= n and is dropped.
  if (got == 0 || got >= n) return {};
  out.resize(got);
  return out;
}

std::wstring ownProgramPath(DWORD* error) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (error) *error = GetLastError();
      return {};
    }
    // A result equal to the buffer size means the path was cut off, so the buffer doubles from 260
    // until it reaches 33280.
    if (n < buf.size()) return std::wstring(buf.data(), n);
    if (buf.size() >= 32768) {
      if (error) *error = ERROR_INSUFFICIENT_BUFFER;
      return {};
    }
    buf.resize(buf.size() * 2);
  }
}

std::wstring tempFolder() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return {};
  std::wstring out(buf, n);
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/'))
    out.pop_back();
  return out;
}

std::wstring systemFolder() {
  wchar_t buf[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return std::wstring(buf, n);
}

std::vector<std::wstring> commandLineArguments() {
  std::vector<std::wstring> args;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i)
      args.emplace_back(argv[i]);
    LocalFree(argv);
  }
  return args;
}

bool fileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(longPath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(longPath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isRegularFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(longPath(path).c_str());
  // A symbolic link to a file passes fileExists but fails here, because the attributes read are
  // the link's own.
  return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

void loadLibrariesFromSystemOnly() {
  using SetDirs = BOOL(WINAPI*)(DWORD);
  if (auto set = systemFunction<SetDirs>(L"kernel32.dll", "SetDefaultDllDirectories"))
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::wstring errorText(DWORD error) {
  wchar_t* raw = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  std::wstring message;
  // On failure message stays empty, which makes errorDescription choose its own words.
  if (n && raw) message.assign(raw, n);
  LocalFree(raw);
  return errorDescription(message, error);
}
