#include "pondlark-setup/setup_format.h"

#include <cstdio>

#include "pondlark-setup/footprint.h"
#include "pondlark-setup/setup_texts.h"

std::wstring fillText(std::wstring_view format, std::initializer_list<FormatArg> args) {
  std::wstring out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    wchar_t c = format[i];
    if (c != L'%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    wchar_t kind = format[++i];
    if (kind == L'%') {
      out += L'%';
    } else if ((kind == L'd' || kind == L's') && next != args.end()) {
      if (auto* n = std::get_if<long long>(&*next)) {
        out += std::to_wstring(*n);
      } else {
        out += std::get<std::wstring>(*next);
      }
      ++next;
    } else {
      out += L'%';
      out += kind;
    }
  }
  return out;
}

std::string toUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
        char32_t low = static_cast<char32_t>(text[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::wstring fromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + extra < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += wchar_t(0xFFFD);
      ++i;
      continue;
    }
    i += extra + 1;
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
  }
  return out;
}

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

std::wstring finalDetail(int failedFiles, std::wstring_view installFolder, FolderRemoval removal) {
  if (removal == FolderRemoval::holdsLinks) return fillText(kDetailLinksLeft, {std::wstring(installFolder)});
  if (removal == FolderRemoval::unquotable)
    return fillText(kDetailRemoveByHand, {std::wstring(installFolder)});
  if (failedFiles == 0) return fillText(kDetailGone, {std::wstring(installFolder)});
  return fillText(kDetailFailedFiles, {static_cast<long long>(failedFiles)});
}

std::wstring notInstallDetail(bool loginRemoved, bool recordsRemoved) {
  if (recordsRemoved) return kDetailNotInstallRecords;
  return loginRemoved ? kDetailNotInstallLogin : kDetailNotInstall;
}
