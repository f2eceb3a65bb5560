// Texts for the user and the logs of the Windows programs: printf-like filling and system errors in words.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

// One value for fillText: a number for %d, a text for %s.
using FormatArg = std::variant<long long, std::wstring>;

// Replaces %d and %s in order with the given values and %% with a percent sign.
std::wstring fillText(std::wstring_view format, std::initializer_list<FormatArg> args);

// A system error as the user reads it: what failed in words, the number after it. The words are the
// system's own message when it has one, else ours for the errors these programs meet.
std::wstring errorDescription(std::wstring_view systemMessage, uint32_t code);

// The system's "stopped after reaching a symbolic link" error, which the cross headers lack.
inline constexpr uint32_t kErrorStoppedOnLink = 681;
