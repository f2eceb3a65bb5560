/*
 * Collects a palette, a font and a style sheet in one value, then puts that value on the
 * application. buildTheme only fills the value from the design tokens; apply alone changes the
 * application, and it sets the style before the rest.
 */
#include "app/ui/theme.h"

#include <QApplication>
#include <QStyleFactory>

#include "app/ui/tokens.h"

Theme theme::buildTheme() {
  Theme t;
  QPalette& p = t.palette;
  p.setColor(QPalette::Window, pal::c(pal::page));
  p.setColor(QPalette::WindowText, pal::c(pal::ink));
  p.setColor(QPalette::Base, pal::c(pal::white));
  p.setColor(QPalette::AlternateBase, pal::c(pal::highlight));
  p.setColor(QPalette::Text, pal::c(pal::ink));
  p.setColor(QPalette::PlaceholderText, QColor(0x9C, 0x96, 0x8A));
  p.setColor(QPalette::Button, pal::c(pal::card));
  p.setColor(QPalette::ButtonText, pal::c(pal::ink));
  p.setColor(QPalette::Highlight, pal::c(pal::accent));
  p.setColor(QPalette::HighlightedText, pal::c(pal::white));
  p.setColor(QPalette::ToolTipBase, pal::c(pal::ink));
  p.setColor(QPalette::ToolTipText, pal::c(pal::white));
  p.setColor(QPalette::Link, QColor(0x1E, 0x5E, 0xC8));
  p.setColor(QPalette::Mid, pal::c(pal::faint));
  // Setting a role without a group writes it to every group, so these two disabled entries must
  // come after the plain Text and WindowText ones.
  p.setColor(QPalette::Disabled, QPalette::Text, pal::c(pal::muted));
  p.setColor(QPalette::Disabled, QPalette::WindowText, pal::c(pal::muted));
  t.font = ui::roundFont(14);
  // The sheet is plain text and can't read the tokens: #3B3A36 repeats pal::ink and #E4572E
  // pal::accent, so change them together.
  t.styleSheet = QStringLiteral(
      "QToolTip { color: #FFFFFF; background: #3B3A36; border: none; padding: 4px 8px;"
      "  border-radius: 6px; font-family: Round; }"
      "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
      "QScrollBar::handle:vertical { background: #D8CCB4; border-radius: 3px; min-height: 24px; }"
      "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
      "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
      "QScrollBar::handle:horizontal { background: #D8CCB4; border-radius: 3px; min-width: 24px; }"
      "QCheckBox { color: #3B3A36; spacing: 8px; }"
      "QCheckBox::indicator { width: 18px; height: 18px; border: 1.5px solid #3B3A36; border-radius: 4px;"
      "  background: #FFFFFF; }"
      "QCheckBox::indicator:checked { background: #E4572E; image: none; }");
  return t;
}

void theme::apply(QApplication& app) {
  const Theme t = buildTheme();
  // A style change can reset the palette, hence this goes first. The application takes ownership
  // of the style; on null the current one stays.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  app.setPalette(t.palette);
  app.setFont(t.font);
  app.setStyleSheet(t.styleSheet);
}
