// The heaviest texts and pictures a server or a peer could send, for the sweep of worst shapes and the
// tests that feed them: texts of the graphemes that cost most to segment and draw, and pictures whose
// header claims more than their bytes hold.
#pragma once

#include <QByteArray>
#include <QString>

namespace worst_bytes {

// Graphemes that cost most: a family of four joined by ZWJ (7 code points, colour glyphs), a letter
// under marks, a run of Hangul jamo, and a pair of regional indicators.
enum class Heavy { emoji, marks, jamo, flags };

// `graphemes` graphemes of the kind, each of `codePoints` code points where the kind allows (marks and
// jamo), set side by side so that a careless cut joins them again.
QString text(qsizetype graphemes, Heavy kind, int codePoints = 16);
// The same as UTF-8.
std::string utf8(qsizetype graphemes, Heavy kind, int codePoints = 16);

// A PNG of one colour, truly w x h (a large one is small in bytes: 5,792 x 5,792 is about 160 KB).
QByteArray solidPng(int w, int h);
// A JPEG of w x h, progressive when asked (decoders read those whole before they can scale).
QByteArray jpeg(int w, int h, bool progressive = false);
// A picture whose header claims w x h while its data is a few bytes: a decoder that trusts the header
// allocates what it claims.
QByteArray pngClaiming(int w, int h);
QByteArray jpegClaiming(int w, int h);

// Base64, as the socket carries pictures.
inline std::string base64(const QByteArray& bytes) {
  return bytes.toBase64().toStdString();
}

}  // namespace worst_bytes
