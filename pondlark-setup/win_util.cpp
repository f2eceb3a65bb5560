/*
 * Wraps the Windows calls so that a failed look-up comes back as an empty string or false. Two
 * functions say more: ownProgramPath also reports the error number, and errorText falls back to a
 * text built from the number. The two attribute checks pass their path through longPath first.
 */
#include "pondlark-setup/win_util.h"

#include <vector>

std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw) out = raw;
  // Freed on failure too, as the shell call asks; freeing null does nothing.
  CoTaskMemFree(raw);
  return out;
}

std::wstring envVar(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  DWORD got = GetEnvironmentVariableW(name, out.data(), n);
  // On success got excludes the terminator, so got >= n means the variable grew between the two
  // calls.
  if (got == 0 || got >= n) return {};
  out.resize(got);
  return out;
}

std::wstring ownProgramPath(DWORD* error) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      *error = GetLastError();
      return {};
    }
    // A full buffer means the path was cut, so the size doubles from 260 until it reaches 33280.
    if (n < buf.size()) return std::wstring(buf.data(), n);
    if (buf.size() >= 32768) {
      *error = ERROR_INSUFFICIENT_BUFFER;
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
  // Stops at three characters so that "C:\" keeps its separator.
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/'))
    out.pop_back();
  return out;
}

std::wstring errorText(DWORD error) {
  wchar_t* raw = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  std::wstring out;
  if (n && raw) out.assign(raw, n);
  LocalFree(raw);
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' '))
    out.pop_back();
  if (out.empty()) out = L"winapi error #" + std::to_wstring(error);
  return out;
}

std::wstring longPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  // \\server\share becomes \\?\UNC\server\share.
  if (path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\') return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

bool isFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(longPath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isRegularFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(longPath(path).c_str());
  // Links and other reparse points do not count as regular files.
  return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}
