// Text that other people wrote, made safe to show: escaped where Qt would read markup (tooltips), and cut
// to a bounded prefix where a hostile length would freeze a layout or fill memory. The stored text is
// never changed; only what is drawn is cut.
#pragma once

#include <QString>

namespace plain_text {

// A tooltip keeps at most this many characters: names are far shorter.
inline constexpr qsizetype kTipChars = 1000;
// A one-line preview keeps this many: more than the widest line can show.
inline constexpr qsizetype kLineChars = 400;

// The first max characters (a surrogate pair is never split) and "…" in place of the rest; the text
// itself when it is not longer.
QString cut(const QString& text, qsizetype max);
// One line of at most max characters: line breaks of any kind become blanks.
QString oneLine(const QString& text, qsizetype max = kLineChars);
// A tooltip that shows text as written, line breaks and blanks kept, its long lines wrapped: Qt takes any
// tooltip that looks like markup for rich text and has no plain-text switch for them.
QString tip(const QString& text);
// The text a tooltip made by tip shows.
QString fromTip(const QString& tooltip);

}  // namespace plain_text
