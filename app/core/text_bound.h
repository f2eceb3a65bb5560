// Texts from outside (names, the server's sentences, stored copies of them) held where they are read to
// what a conforming sender never reaches, so that no layout of them ever meets more.
#pragma once

#include <QString>
#include <string_view>

#include "app/core/bounds.h"

namespace text_bound {

// The bounds themselves live with every other bound of what comes from outside.
inline constexpr qsizetype kGraphemeCodePoints = bounds::kGraphemeCodePoints;
inline constexpr qsizetype kNameGraphemes = bounds::kNameGraphemes;
inline constexpr qsizetype kSentenceGraphemes = bounds::kSentenceGraphemes;

// The first `graphemes` graphemes of text, each cut to its first kGraphemeCodePoints code points, and "…"
// after them when anything was left out. Where the cut end of a grapheme would join what follows it, a
// word joiner (U+2060, counted as a grapheme) keeps them apart: every grapheme of what comes back holds
// the bounds. Only a head of text as long as the kept graphemes can be is read: a grapheme running past
// that head ends the text there. A text within the bounds comes back as it is.
QString cut(const QString& text, qsizetype graphemes);

// As cut, for UTF-8 text: only as much of it is decoded as the bound reads.
QString cutUtf8(std::string_view utf8, qsizetype graphemes);

inline QString name(const QString& text) {
  return cut(text, kNameGraphemes);
}
inline QString sentence(const QString& text) {
  return cut(text, kSentenceGraphemes);
}

// Every grapheme of text cut to kGraphemeCodePoints code points and kept apart as cut does, the text
// otherwise whole: for a text already held to a count of its own (a chat, a note, a caption).
QString eachGrapheme(const QString& text);

}  // namespace text_bound
