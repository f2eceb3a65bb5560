// Texts from outside (names, the server's sentences, stored copies of them) held where they are read to
// what a conforming sender never reaches, so that no layout of them ever meets more.
#pragma once

#include <QString>
#include <string_view>

namespace text_bound {

// What one grapheme keeps of its code points: the longest emoji sequence (a couple with two skin tones,
// 10) and the clusters of any script fit; a letter under a hundred thousand marks does not.
inline constexpr qsizetype kGraphemeCodePoints = 16;
// A name (nickname, user name, room name, character name) keeps this many graphemes: the app lets one
// type at most 20 for a nickname and 30 for a room.
inline constexpr qsizetype kNameGraphemes = 64;
// The server's own sentences (an error's message, a notice, a warning).
inline constexpr qsizetype kSentenceGraphemes = 300;

// The first `graphemes` graphemes of text, each cut to its first kGraphemeCodePoints code points, and "…"
// after them when anything was left out. Only a head of text as long as the kept graphemes can be is
// read: a grapheme running past that head ends the text there. A text within the bounds comes back as
// it is.
QString cut(const QString& text, qsizetype graphemes);

// As cut, for UTF-8 text: only as much of it is decoded as the bound reads.
QString cutUtf8(std::string_view utf8, qsizetype graphemes);

inline QString name(const QString& text) {
  return cut(text, kNameGraphemes);
}
inline QString sentence(const QString& text) {
  return cut(text, kSentenceGraphemes);
}

// Every grapheme of text cut to kGraphemeCodePoints code points, the text otherwise whole: for a text
// already held to a count of its own (a chat, a note, a caption).
QString eachGrapheme(const QString& text);

}  // namespace text_bound
