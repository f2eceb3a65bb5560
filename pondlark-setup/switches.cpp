/*
 * Turns command-line arguments into Switches in two passes: normalizeArgs brings the spellings to
 * a single dash, then parseSwitches reads the result, stopping at any double dash or slash still
 * there.
 */
#include "pondlark-setup/switches.h"

#include <optional>
#include <string_view>

std::vector<std::wstring> normalizeArgs(const std::vector<std::wstring>& args) {
  std::vector<std::wstring> out;
  out.reserve(args.size());
  for (const std::wstring& a : args) {
    if (a.size() >= 2 && a[0] == L'-' && a[1] == L'-') {
      out.push_back(a.substr(1));
    } else if (a.size() >= 2 && a[0] == L'/' && a.find(L'\\') == std::wstring::npos) {
      // "/quiet" becomes "-quiet", but the whole argument is searched for a backslash, so
      // "/dir=C:\x" stays and ends the parsing.
      out.push_back(L"-" + a.substr(1));
    } else {
      out.push_back(a);
    }
  }
  return out;
}

namespace {

std::optional<bool> readFlagValue(std::wstring_view value) {
  if (value == L"true") return true;
  if (value == L"false") return false;
  return std::nullopt;
}

}  // namespace

Switches parseSwitches(const std::vector<std::wstring>& normalized) {
  Switches s;
  for (size_t i = 0; i < normalized.size(); ++i) {
    std::wstring_view a = normalized[i];
    if (a.size() < 2 || a[0] != L'-') break;  // not a switch, or a lone dash
    std::wstring_view body = a.substr(1);
    if (body[0] == L'-' || body[0] == L'=') break;  // malformed
    size_t eq = body.find(L'=');
    std::wstring_view name = body.substr(0, eq);
    std::optional<std::wstring_view> value;
    if (eq != std::wstring_view::npos) value = body.substr(eq + 1);

    if (name == L"dir") {
      if (value) {
        s.dir = std::wstring(*value);
      } else if (i + 1 < normalized.size()) {
        // Takes the next argument whatever it looks like: "-dir -quiet" makes "-quiet" the folder
        // and leaves quiet off.
        s.dir = normalized[++i];
      } else {
        break;  // the value is missing
      }
      continue;
    }
    bool* flag = name == L"quiet"      ? &s.quiet
                 : name == L"nokill"   ? &s.nokill
                 : name == L"nolaunch" ? &s.nolaunch
                 : name == L"all"      ? &s.all
                                       : nullptr;
    if (!flag) break;  // not defined
    if (!value) {
      *flag = true;
      continue;
    }
    std::optional<bool> on = readFlagValue(*value);
    // Only "true" and "false" are understood: "-quiet=1" ends the parsing here, with quiet
    // unchanged and the switches read before it kept.
    if (!on) break;
    *flag = *on;
  }
  return s;
}
