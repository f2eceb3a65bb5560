// A one-line label for a name from outside (a person's, a room's): it ends in "…" where its width does,
// and asks for little width, so a long name gives way to what stands beside it and never widens its window.
#pragma once

#include <QLabel>
#include <QRgb>

class NameLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // As ui::plainLabel makes a label.
  NameLabel(const QFont& font, QRgb colour, QWidget* parent);
  QSize minimumSizeHint() const override;
  // The text as it is painted at the label's width.
  QString shown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
