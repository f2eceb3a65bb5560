// Another person's text set among other text (a name before a message, a name in a sentence): whatever
// direction marks it holds end where it ends, so that it cannot turn the text around it.
#pragma once

#include <QString>

namespace bidi {

// The text unchanged when nothing in it can reorder its neighbours (no right-to-left letters, no
// direction controls). Otherwise it is wrapped in a first-strong isolate (U+2068 ... U+2069): the
// embeddings, overrides and isolates it opens are closed inside the wrapper, and closers without an
// opener are dropped, so that nothing in it ends the wrapper early.
QString isolate(const QString& text);

}  // namespace bidi
