// A label of plain text that wraps to its width and breaks a word longer than a line anywhere, so a name
// without blanks never widens what holds it; after maxLines it ends with "…". Its style may fix the line
// height, and it paints from a cached picture, so it may stand over the floor.
#pragma once

#include <QHash>
#include <QLabel>
#include <QPixmap>

#include "app/gfx/text_layout.h"
#include "app/ui/tokens.h"

class WrapLabel : public QLabel {
  Q_OBJECT
 public:
  WrapLabel(const QString& text, const textstyle::FontToken& style, QRgb colour, QWidget* parent = nullptr);
  // Its colour is the style's until setColour.
  explicit WrapLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

  void setColour(const QColor& colour);

  // 0: as many lines as the text needs. One line is one high at any width, so layouts ask nothing more.
  void setMaxLines(int maxLines);
  int maxLines() const { return _maxLines; }
  // The text as drawn at the current width, "…" included; text() stays the whole text.
  QString shownText() const;
  int shownLines() const;

  bool hasHeightForWidth() const override { return _maxLines != 1; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text laid out at a width of the label (the contents' margins taken off); INT_MAX: as wide as it is.
  const TextLayout& _layout(int width) const;
  int _marginsX() const;
  int _marginsY() const;

  TextStyle _style;
  int _maxLines = 0;
  // Layouts ask the height for a few widths many times over, and the paint asks again: the layouts are
  // kept by width for what they were made from, and made anew when any of it changes.
  mutable QString _keptText;
  mutable int _keptMaxLines = 0;
  mutable Qt::Alignment _keptAlign;
  mutable QColor _keptColour;
  mutable QHash<int, TextLayout> _kept;
  mutable int _keptGeneration = 0;  // raised whenever the kept layouts are made anew
  QPixmap _cache;
  QString _cacheKey;
};
