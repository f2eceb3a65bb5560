// The app's light theme: the paper palette, the "Round" font everywhere and the look of the toolkit's own
// controls (tooltips, scroll bars, check boxes, plain line edits).
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

struct Theme {
  QPalette palette;
  QFont font;
  QString styleSheet;
};

namespace theme {

Theme buildTheme();
// Puts the theme on the whole application (call once, before the first window shows).
void apply(QApplication& app);

}  // namespace theme
