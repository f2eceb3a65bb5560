/*
 * Builds colours, fonts, text styles and labels from the token values, bringing opacities, sizes
 * and weights into a valid range where they could leave it.
 */
#include "app/ui/tokens.h"

#include <QLabel>
#include <algorithm>

#include "app/config/fonts.h"
#include "app/gfx/text_layout.h"

QColor pal::a(QRgb rgba, double opacity) {
  QColor c = QColor::fromRgba(rgba);
  c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
  return c;
}

// A size of 14 becomes 10.5 points. The floor of 0.1 is there because Qt rejects point sizes of
// zero or less.
QFont ui::roundFont(double px, int weight, double letterSpacing) {
  QFont f(fonts::kRound);
  // Sizes are logical pixels; widgets lay out at 96 logical dpi on every platform Qt 6 scales.
  f.setPointSizeF(std::max(px, 0.1) * 72.0 / 96.0);
  f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

TextStyle ui::roundStyle(const textstyle::FontToken& style, const QColor& colour) {
  TextStyle s;
  s.size = style.px;
  s.weight = style.weight;
  s.colour = colour;
  s.letterSpacing = style.spacing;
  return s;
}

QLabel* ui::plainLabel(const QString& text, const QFont& font, QRgb colour, QWidget* parent) {
  auto* l = new QLabel(parent);
  // Set before the text, so that the label never tests it for markup.
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setFont(font);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  l->setPalette(p);
  return l;
}
