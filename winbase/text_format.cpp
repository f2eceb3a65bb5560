/*
 * Builds message text without calling the system. fillText makes one pass over the format, taking
 * the next value at each placeholder, while errorDescription trims a system message, falls back to
 * ownWords when nothing remains, and appends the number.
 */
#include "winbase/text_format.h"

namespace {

// Our words for the errors whose system message some systems lack (Wine has few).
std::wstring_view ownWords(uint32_t code) {
  switch (code) {
    case 2:
      return L"파일을 찾지 못했어요";
    case 3:
      return L"경로를 찾지 못했어요";
    case 5:
      return L"권한이 없어요";
    case 32:
      return L"다른 프로그램이 쓰고 있어요";
    case 145:
      return L"폴더가 비어 있지 않아요";
    case kErrorStoppedOnLink:
      return L"다른 곳을 가리키는 링크라 따라가지 않았어요";
    default:
      return L"알 수 없는 시스템 오류예요";
  }
}

bool isBlank(wchar_t c) {
  return c == L' ' || c == L'\r' || c == L'\n' || c == L'\t';
}

}  // namespace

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
      // The stored type decides the output, not the letter, so a number given for %s still prints
      // as digits.
      if (auto* n = std::get_if<long long>(&*next)) {
        out += std::to_wstring(*n);
      } else {
        out += std::get<std::wstring>(*next);
      }
      ++next;
    } else {
      // Unknown placeholders, and those left once the values run out, stay as written: "%d/%d"
      // with only 3 gives "3/%d".
      out += L'%';
      out += kind;
    }
  }
  return out;
}

std::wstring errorDescription(std::wstring_view systemMessage, uint32_t code) {
  size_t start = 0, end = systemMessage.size();
  while (start < end && isBlank(systemMessage[start]))
    ++start;
  while (end > start && isBlank(systemMessage[end - 1]))
    --end;
  // System messages usually end in a line break, which would otherwise split the text before the
  // number. A message of blanks alone leaves start == end and counts as missing.
  std::wstring words(start < end ? systemMessage.substr(start, end - start) : ownWords(code));
  return words + L" (오류 " + std::to_wstring(code) + L")";
}
