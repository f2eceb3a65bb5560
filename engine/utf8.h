// UTF-8 checks and conversions to and from UTF-16 that do not depend on the platform.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool isUtf8(std::string_view text);

// UTF-16 from UTF-8; each ill-formed sequence becomes U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);

// UTF-8 from UTF-16; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

// Wide text (wchar_t: UTF-16 on Windows, UTF-32 elsewhere) by the same rules as UTF-16.
std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);
// No unpaired surrogate and nothing above U+10FFFF.
bool isWellFormedWide(std::wstring_view text);

// The longest start of the text with at most `units` UTF-16 code units that does not end inside a
// surrogate pair.
std::u16string_view cutUtf16(std::u16string_view text, size_t units);

}  // namespace engine
