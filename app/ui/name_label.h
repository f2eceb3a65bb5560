// A one-line label for a name from outside (a person's, a room's): it ends in "…" where its width does,
// and asks for little width, so a long name gives way to what stands beside it and never widens its window.
// Its emoji are drawn from pictures made on a worker, so a name of them costs what one of letters does.
#pragma once

#include <QLabel>
#include <QRgb>
#include <memory>
#include <optional>

#include "app/ui/emoji_pictures_text.h"

class NameLabel : public QLabel {
 public:
  explicit NameLabel(QWidget* parent = nullptr);
  // As ui::plainLabel makes a label.
  NameLabel(const QFont& font, QRgb colour, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The text as it is painted at the label's width.
  QString shown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text laid out on one line within `width`, kept for the last text, look and width asked.
  const emoji_pictures::Text& _at(double width) const;

  std::shared_ptr<emoji_pictures::Maker> _maker;
  mutable std::optional<emoji_pictures::Text> _kept;
  mutable QString _keptKey;
};
