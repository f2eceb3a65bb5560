// Pieces the drawing pad's controls share: compact icon buttons, colour swatches, brush size buttons,
// background tiles, the green tag and the slider. Internal to the pad's controls.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "app/ui/anim.h"
#include "app/ui/icons.h"
#include "app/ui/tokens.h"

namespace pad_parts {

// A compact icon button: the icon in a colour, a yellow face with an ink outline while active, an
// optional tint behind the icon; half opacity when disabled.
class IconButton : public QAbstractButton {
  Q_OBJECT
 public:
  IconButton(Icon icon, double iconSize, const QString& tip, QWidget* parent = nullptr);

  void setIcon(Icon icon);
  Icon icon() const { return _icon; }
  void setColour(QRgb colour);
  QRgb colour() const { return _colour; }
  void setTint(std::optional<QRgb> tint);
  void setActive(bool active);
  bool active() const { return _active; }
  void setTip(const QString& tip);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Icon _icon;
  double _iconSize;
  QRgb _colour = pal::ink;
  std::optional<QRgb> _tint;
  bool _active = false;
};

// A round colour swatch; checked while it is the brush colour. Its look follows the document, so a
// click only reports itself.
class Swatch : public QAbstractButton {
  Q_OBJECT
 public:
  Swatch(const QColor& colour, QWidget* parent = nullptr);
  QColor colour() const { return _colour; }
  // Selected: thick outline, hard shadow, lifted; the change animates.
  void setSelected(bool selected);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  QColor _colour;
  Anim _lift{this};  // 0 resting, 1 selected
};

// A brush size: a circle with a dot of the brush's colour and size.
class SizeButton : public QAbstractButton {
  Q_OBJECT
 public:
  SizeButton(double size, QWidget* parent = nullptr);
  double size() const { return _size; }
  // The dot: its diameter and fill, and a thin grey ring around it.
  void setLook(bool selected, double diameter, const QColor& fill, bool ring);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  double _size;
  double _diameter = 4;
  QColor _fill;
  bool _ring = false;
};

// One background tile: no background, a preset colour, or the other colour of the colour dialog.
class BgTile : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Kind { none, preset, other };
  BgTile(Kind kind, QWidget* parent = nullptr);

  Kind kind() const { return _kind; }
  // none: the checker (transparent) or the paper with its word; preset and other: the colour (other
  // without one shows the colour wheel and a plus).
  void setLook(bool current, std::optional<QColor> colour, bool transparent = false);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  Kind _kind;
  std::optional<QColor> _colour;
  bool _transparent = false;
};

// The small checker board of a transparent background: a 4 x 4 grid with the even cells filled.
void paintMiniChecker(QPainter& p, const QRectF& box);

// The small green label; answers its width including the space before it.
double tagWidth(const QString& text);
double paintTag(QPainter& p, double x, double centreY, const QString& text);

// A horizontal slider from 0 to max with a painted track: the kit's thumb over a track the owner
// paints. It reports each value while dragged and the release once.
class Slider : public QWidget {
  Q_OBJECT
 public:
  using TrackPainter = std::function<void(QPainter& p, const QRectF& track, double fraction)>;

  Slider(double max, TrackPainter paintTrack, QWidget* parent = nullptr);

  double value() const { return _value; }
  double max() const { return _max; }
  // Moves the thumb without reporting; ignored while the user holds it.
  void setValue(double value);
  bool held() const { return _held; }
  // Ends of the track, inset from the widget's sides.
  void setInset(double inset);
  void setTrackHeight(double height);

  QSize sizeHint() const override;

 signals:
  void moved(double value);
  void released();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QRectF _track() const;
  double _valueAt(double x) const;
  void _moveTo(double value);
  void _let();

  double _max, _value = 0, _inset = 22, _trackHeight = 14;
  TrackPainter _paintTrack;
  bool _held = false;
};

}  // namespace pad_parts
