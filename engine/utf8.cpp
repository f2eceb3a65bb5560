#include "engine/utf8.h"

#include <cstdint>
#include <optional>

namespace engine {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at i; answers how many bytes it took, 0 when the sequence is ill-formed (then
// `bad` holds the length of the maximal ill-formed part, at least 1).
size_t readCodePoint(std::string_view s, size_t i, char32_t& cp, size_t& bad) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = at(i);
  bad = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t n;
  char32_t min;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, min = 0x80, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, min = 0x800, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, min = 0x10000, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    uint8_t b = at(i + k);
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    cp = (cp << 6) | (b & 0x3F);
    bad = k + 1;
  }
  return cp >= min ? n : 0;
}

// The code point at i of UTF-16 or UTF-32 text, i moved past it; nothing for an unpaired surrogate or a
// value above U+10FFFF (i then moved past that one unit).
template <typename Unit>
std::optional<char32_t> nextCodePoint(std::basic_string_view<Unit> text, size_t& i) {
  char32_t cp = static_cast<char32_t>(text[i++]);
  if constexpr (sizeof(Unit) == sizeof(char16_t)) {
    cp &= 0xFFFF;
    if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size()) {
      const char32_t low = static_cast<char32_t>(text[i]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i;
        return 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
    }
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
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

template <typename Unit>
std::string encodeUnits(std::basic_string_view<Unit> text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size())
    appendUtf8(out, nextCodePoint(text, i).value_or(kReplacement));
  return out;
}

// UTF-8 as UTF-16 units, or as UTF-32 where the unit is that wide.
template <typename Unit>
std::basic_string<Unit> decodeUtf8(std::string_view text) {
  std::basic_string<Unit> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    size_t bad;
    size_t n = readCodePoint(text, i, cp, bad);
    if (!n) {
      cp = kReplacement;
      n = bad;
    }
    i += n;
    if (sizeof(Unit) == sizeof(char16_t) && cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<Unit>(0xD800 + (cp >> 10));
      out += static_cast<Unit>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<Unit>(cp);
    }
  }
  return out;
}

}  // namespace

bool isUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    size_t bad;
    size_t n = readCodePoint(text, i, cp, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::u16string utf16FromUtf8(std::string_view text) {
  return decodeUtf8<char16_t>(text);
}

std::string utf8FromUtf16(std::u16string_view text) {
  return encodeUnits(text);
}

std::string utf8FromWide(std::wstring_view text) {
  return encodeUnits(text);
}

std::wstring wideFromUtf8(std::string_view text) {
  return decodeUtf8<wchar_t>(text);
}

bool isWellFormedWide(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!nextCodePoint(text, i)) return false;
  }
  return true;
}

std::u16string_view cutUtf16(std::u16string_view text, size_t units) {
  if (text.size() <= units) return text;
  size_t n = units;
  // A high surrogate as the last unit kept would lose its partner.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

}  // namespace engine
