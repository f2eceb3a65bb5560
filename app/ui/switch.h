// The on/off switch of the paper look: a white thumb on a green (on) or faint (off) track.
#pragma once

#include <QAbstractButton>

#include "app/ui/anim.h"

class Switch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Switch(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  // Where the thumb stands, 0 (off) .. 1 (on); it slides over 150 ms.
  double thumb() const { return _thumb.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  Anim _thumb{this};
  bool _clicking = false;
};
