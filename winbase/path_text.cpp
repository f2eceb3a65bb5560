#include "winbase/path_text.h"

#include <cwctype>
#include <unordered_set>
#include <vector>

namespace {

bool isSep(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Length of the volume part: "C:", "\\server\share", "\\?\C:", "\\?\UNC\server\share".
size_t volumeLength(std::wstring_view p) {
  if (p.size() >= 2 && p[1] == L':' && std::iswalpha(p[0])) return 2;
  if (p.size() >= 4 && isSep(p[0]) && isSep(p[1]) && (p[2] == L'?' || p[2] == L'.') && isSep(p[3])) {
    std::wstring_view rest = p.substr(4);
    if (rest.size() >= 2 && rest[1] == L':') return 6;
    if (rest.size() >= 4 && (rest.substr(0, 3) == L"UNC" || rest.substr(0, 3) == L"unc") && isSep(rest[3])) {
      size_t end = 8;
      while (end < p.size() && !isSep(p[end]))
        ++end;
      if (end == p.size()) return end;
      size_t endShare = end + 1;
      while (endShare < p.size() && !isSep(p[endShare]))
        ++endShare;
      return endShare;
    }
    size_t end = 4;
    while (end < p.size() && !isSep(p[end]))
      ++end;
    return end;
  }
  if (p.size() >= 3 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
    size_t end = 2;
    while (end < p.size() && !isSep(p[end]))
      ++end;
    if (end + 1 >= p.size()) return 0;  // a server without a share is no volume
    size_t share = end + 1;
    if (isSep(p[share])) return 0;
    size_t endShare = share;
    while (endShare < p.size() && !isSep(p[endShare]))
      ++endShare;
    return endShare;
  }
  return 0;
}

std::wstring lower(std::wstring_view s) {
  std::wstring out(s);
  for (wchar_t& c : out)
    c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

// A folder as compared: cleaned, in lower case, and without the separator a root ends in ("\\srv\share\").
std::wstring folderKey(std::wstring_view path) {
  std::wstring key = lower(cleanPath(path));
  if (key.size() > 1 && key.back() == L'\\') key.pop_back();
  return key;
}

}  // namespace

std::wstring cleanPath(std::wstring_view path) {
  std::wstring p(path);
  for (wchar_t& c : p) {
    if (c == L'/') c = L'\\';
  }
  size_t vol = volumeLength(p);
  std::wstring volume = p.substr(0, vol);
  std::wstring_view rest = std::wstring_view(p).substr(vol);
  if (rest.empty()) {
    if (vol > 2 && volume[1] != L':') return volume;  // a share
    return volume + L".";
  }
  bool rooted = rest[0] == L'\\';
  std::vector<std::wstring_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find(L'\\', i);
    if (j == std::wstring_view::npos) j = rest.size();
    std::wstring_view part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!parts.empty() && parts.back() != L"..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::wstring out = volume;
  if (rooted) out += L'\\';
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += L'\\';
    out += parts[k];
  }
  if (!rooted && parts.empty()) out += L'.';
  return out;
}

std::wstring folderOf(std::wstring_view path) {
  size_t vol = volumeLength(path);
  size_t i = path.size();
  while (i > vol && !isSep(path[i - 1]))
    --i;
  std::wstring dir = cleanPath(path.substr(vol, i - vol));
  std::wstring volume(path.substr(0, vol));
  if (dir == L"." && vol > 2) return volume;
  return volume + dir;
}

std::wstring leafOf(std::wstring_view path) {
  size_t i = path.find_last_of(L"\\/");
  return std::wstring(i == std::wstring_view::npos ? path : path.substr(i + 1));
}

std::wstring joinPath(std::wstring_view folder, std::wstring_view name) {
  if (folder.empty()) return cleanPath(name);
  return cleanPath(std::wstring(folder) + L"\\" + std::wstring(name));
}

bool samePath(std::wstring_view a, std::wstring_view b) {
  return lower(cleanPath(a)) == lower(cleanPath(b));
}

bool isRootPath(std::wstring_view path) {
  std::wstring p = cleanPath(path);
  size_t vol = volumeLength(p);
  std::wstring_view rest = std::wstring_view(p).substr(vol);
  return rest.empty() || rest == L"\\" || rest == L".";
}

bool coversFolder(std::wstring_view folder, std::wstring_view other) {
  const std::wstring f = lower(cleanPath(folder));
  const std::wstring o = lower(cleanPath(other));
  if (f == o) return true;
  if (o.size() <= f.size() || o.compare(0, f.size(), f) != 0) return false;
  return f.back() == L'\\' || o[f.size()] == L'\\';
}

std::wstring longPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  if (path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\') return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

std::wstring quotedCommand(std::wstring_view program, std::wstring_view args) {
  std::wstring out = L"\"" + std::wstring(program) + L"\"";
  if (!args.empty()) out += L" " + std::wstring(args);
  return out;
}

namespace {

// A full path with a drive or a share: a relative one would be taken from the interpreter's current folder.
bool isFullPath(std::wstring_view path) {
  return (path.size() >= 3 && path[1] == L':' && isSep(path[2])) ||
         (path.size() >= 3 && isSep(path[0]) && isSep(path[1]) && !isSep(path[2]));
}

bool isDrivePath(std::wstring_view path) {
  return path.size() >= 3 && path[1] == L':' && isSep(path[2]) && std::iswalpha(path[0]);
}

bool holdsPercent(std::wstring_view s) {
  return s.find(L'%') != std::wstring_view::npos;
}

// The longest command line the interpreter takes.
constexpr size_t kCommandLimit = 8191;

// A file's own name, no path, nothing the interpreter's quotes or a wildcard would change the meaning of.
bool plainName(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"\\/\":*?<>|") == std::wstring_view::npos;
}

// The name with "?" for its first character and for every "%".
std::wstring wildcardFor(std::wstring_view name) {
  std::wstring out(name);
  out[0] = L'?';
  for (wchar_t& c : out) {
    if (c == L'%') c = L'?';
  }
  return out;
}

}  // namespace

bool fullFolderPath(std::wstring_view folder) {
  return isFullPath(folder) && !isRootPath(folder) && folder.find(L'"') == std::wstring_view::npos;
}

bool directlyIn(std::wstring_view folder, std::wstring_view parent) {
  const std::wstring clean = cleanPath(folder);
  return !isRootPath(clean) && folderKey(folderOf(clean)) == folderKey(parent);
}

bool quotableFolder(std::wstring_view folder) {
  if (!fullFolderPath(folder)) return false;
  if (!holdsPercent(folder)) return true;
  const std::wstring clean = cleanPath(folder);
  return !holdsPercent(leafOf(clean)) && isDrivePath(clean);
}

std::optional<RemovalCommand> delayedRemovalCommand(std::wstring_view systemFolder, std::wstring_view folder,
                                                    const std::vector<std::wstring>& names) {
  if (!quotableFolder(folder) || !quotableFolder(systemFolder) || holdsPercent(systemFolder))
    return std::nullopt;
  RemovalCommand out;
  std::wstring target = cleanPath(folder);
  if (holdsPercent(target)) {
    out.currentFolder = folderOf(target);
    target = leafOf(target);
  }
  // /d: no AutoRun command of the registry runs first. The interpreter drops the outermost pair of quotes
  // after /c, so the whole command is wrapped in one.
  const std::wstring head =
      L"cmd /d /c \"" + quotedCommand(joinPath(systemFolder, L"PING.EXE"), L"-n 3 127.0.0.1 >nul");
  const std::wstring tail = L" & rmdir " + quotedCommand(target) + L"\"";
  std::wstring files;
  for (const std::wstring& name : names) {
    if (!plainName(name)) break;
    std::wstring del = L" & del /f /q " + quotedCommand(target + L"\\" + wildcardFor(name));
    if (head.size() + files.size() + del.size() + tail.size() > kCommandLimit) break;
    files += del;
    ++out.named;
  }
  out.commandLine = head + files + tail;
  return out;
}

RemovalNames removalNames(std::wstring_view systemFolder, std::wstring_view folder,
                          std::wstring_view ownProgram, const std::vector<std::wstring>& left) {
  RemovalNames out;
  std::unordered_set<std::wstring> had;  // letter case ignored
  auto add = [&](std::wstring_view file) {
    if (!directlyIn(file, folder)) return false;
    std::wstring name = leafOf(cleanPath(file));
    if (had.insert(lower(name)).second) out.names.push_back(std::move(name));
    return true;
  };
  const bool own = !ownProgram.empty() && add(ownProgram);
  for (const std::wstring& file : left) {
    if (!add(file)) out.allLeftNamed = false;
  }
  const auto command = delayedRemovalCommand(systemFolder, folder, out.names);
  const size_t named = command ? command->named : 0;
  if (named < out.names.size()) {
    // Past the command's limit: any but the program's own file is a file that would not go.
    if (!(own && out.names.size() == 1)) out.allLeftNamed = false;
    out.names.resize(named);
  }
  return out;
}
