// A label of plain text that wraps to its width and breaks a word longer than a line anywhere, so a name
// without blanks never widens what holds it; after maxLines it ends with "…".
#pragma once

#include <QLabel>

#include "app/gfx/text_layout.h"
#include "app/ui/tokens.h"

class WrapLabel : public QLabel {
  Q_OBJECT
 public:
  WrapLabel(const QString& text, const textstyle::FontToken& style, QRgb colour, QWidget* parent = nullptr);

  // 0: as many lines as the text needs.
  void setMaxLines(int maxLines);
  int maxLines() const { return _maxLines; }
  // The text as drawn at the current width, "…" included; text() stays the whole text.
  QString shownText() const;
  int shownLines() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextLayout _layout(int width) const;
  int _margins() const;

  TextStyle _style;
  int _maxLines = 0;
};
