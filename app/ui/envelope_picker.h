// The envelope choice of a note: a tilted preview with its name, eight style cells and six seal cells;
// and the envelope picture that the history screens show too.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/core/envelope.h"
#include "app/ui/anim.h"

class WrapLabel;

namespace envelope_picker {

QString styleName(const QString& style);
QString sealName(const QString& seal);
// The style's name, then " · " and the seal's name unless the seal is "none".
QString caption(const Envelope& envelope);
// A style cell's width in choices W wide, and its picture's width.
double cellWidth(double choicesWidth);
double styleThumbWidth(double cellWidth);
// Device pixels per logical pixel of the pictures: the display's ratio within 1..3, 2 when it has none.
double thumbScale(double devicePixelRatio);

}  // namespace envelope_picker

// A folded note in its envelope, width logical px wide, turned by tilt radians about its centre.
class EnvelopeThumb : public QWidget {
  Q_OBJECT
 public:
  EnvelopeThumb(std::optional<Envelope> envelope, QRgb paper, double width, double tilt = 0,
                QWidget* parent = nullptr);
  void set(std::optional<Envelope> envelope, QRgb paper);
  void setPictureWidth(double width);
  std::optional<Envelope> envelope() const { return _envelope; }
  double pictureWidth() const { return _width; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSizeF _pictureSize() const;

  std::optional<Envelope> _envelope;
  QRgb _paper;
  double _width, _tilt;
};

// A seal's picture, 26 px square.
class SealThumb : public QWidget {
  Q_OBJECT
 public:
  explicit SealThumb(const QString& seal, QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(26, 26); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _seal;
};

// One cell of the picker: paper and a hard shadow when selected, nothing around it otherwise.
class EnvelopeChoice : public QAbstractButton {
  Q_OBJECT
 public:
  EnvelopeChoice(const QString& label, double radius, QWidget* child, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool selected() const { return _selected; }
  QWidget* child() const { return _child; }
  void centreChild();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void nextCheckState() override {}

 private:
  double _radius;
  QWidget* _child;
  bool _selected = false;
  Anim _sel{this};
};

class EnvelopePicker : public QWidget {
  Q_OBJECT
 public:
  // onChanged gets the tapped style alone or the tapped seal alone, also for the selected cell.
  using OnChanged = std::function<void(std::optional<QString> style, std::optional<QString> seal)>;

  EnvelopePicker(const Envelope& envelope, QRgb paper, OnChanged onChanged, QWidget* parent = nullptr);

  // The owner keeps the envelope: it hands the new one back after each change.
  void set(const Envelope& envelope, QRgb paper);
  Envelope envelope() const { return _envelope; }

  QList<EnvelopeChoice*> styleCells() const { return _styles; }
  QList<EnvelopeChoice*> sealCells() const { return _seals; }
  QString captionText() const;
  EnvelopeThumb* preview() const { return _preview; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _layout();
  void _sync();

  Envelope _envelope;
  QRgb _paper;
  OnChanged _onChanged;
  EnvelopeThumb* _preview;
  WrapLabel* _caption;
  QList<EnvelopeChoice*> _styles, _seals;
};
