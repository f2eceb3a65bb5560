// Another person's text set among other text (a name before a message, a name in a sentence): whatever
// direction marks it holds end where it ends, so that it cannot turn the text around it; and a name is
// shortened first, so that however long it came it cannot hold up the layout of the sentence.
#pragma once

#include <QString>

namespace bidi {

// A name among other text shows at most this many graphemes, well above the longest nickname (20) or room
// name (30) one can choose...
inline constexpr qsizetype kNameGraphemes = 48;
// ...and at most this many UTF-16 units, for graphemes that stack marks without end.
inline constexpr qsizetype kNameUnits = 256;

// The text unchanged when nothing in it can reorder its neighbours (no right-to-left letters, no
// direction controls). Otherwise it is wrapped in a first-strong isolate (U+2068 ... U+2069): the
// embeddings, overrides and isolates it opens are closed inside the wrapper, and closers without an
// opener are dropped, so that nothing in it ends the wrapper early.
QString isolate(const QString& text);

// How another person's name (or a room's) is set among other text: its first graphemes within both
// bounds above, never part of one, with "…" in place of the rest, and then isolated as above. Every
// sentence that names someone takes its names through this.
QString name(const QString& text);

// The same first graphemes and "…", not isolated: for a name shown by itself (a tag over a character).
QString shortName(const QString& text);

}  // namespace bidi
