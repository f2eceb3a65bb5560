// The paper controls every screen is built from: buttons, cards, round header buttons, dots, titles,
// notes and the beta chip, with the painting they share.
#pragma once

#include <QAbstractButton>
#include <QMarginsF>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/gfx/text_layout.h"
#include "app/ui/anim.h"
#include "app/ui/icons.h"
#include "app/ui/tokens.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace widgets {

// A count on a badge: "" for 0 or less, the number up to cap, else cap followed by "+".
QString badgeText(qint64 count, int cap = 99);

}  // namespace widgets

namespace paper {

// A rectangle with four corner radii (top left, top right, bottom left, bottom right).
QPainterPath rounded(const QRectF& r, double tl, double tr, double bl, double br);
// A paper face: a hard ink shadow at shadow (dx = dy), the fill, then the ink outline of width outline.
void paintFace(QPainter& p, const QPainterPath& face, QRgb fill, double shadow,
               double outline = metrics::outline, QRgb ink = pal::ink);
// Paints w from a cached picture, which paint draws again only when key (with w's size and pixel ratio)
// changed: for controls over the floor, which repaint with it on every frame.
void paintCached(QWidget& w, QPixmap& cache, QString& cacheKey, const QString& key,
                 const std::function<void(QPainter&)>& paint);
// A progress arc of one turn per second at the ticker's time, in a square of side `size` at centre.
void paintSpinner(QPainter& p, const QPointF& centre, double size, double stroke, const QColor& colour,
                  qint64 nowMs);

// A paper button's look: PaperButton paints itself with it, and painted rows paint their buttons with it.
struct ButtonLook {
  QString label;
  Icon icon = Icon::none;
  bool primary = false, small = false, enabled = true, busy = false;
  double sink = 0;    // how far the face has sunk onto its shadow, 0..1
  qint64 spinMs = 0;  // the spinner's time
};
QSize buttonSize(const ButtonLook& look);
// The button in a box of its size at the box's top left; a narrower box cuts the label with an ellipsis.
void paintButton(QPainter& p, const QRectF& box, const ButtonLook& look);

}  // namespace paper

// Keeps its widget repainting on every frame while on and shown: for spinners.
class Spin {
 public:
  explicit Spin(QWidget* owner) : _owner(owner) {}
  void setOn(bool on);
  bool on() const { return _on; }
  qint64 nowMs() const;  // the ticker's time, or 0 without one

 private:
  QWidget* _owner;
  bool _on = false;
  std::shared_ptr<int> _gen = std::make_shared<int>(0);
};

class PaperButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PaperButton(const QString& label = {}, QWidget* parent = nullptr);

  // No action disables the button.
  void setAction(std::function<void()> onTap);
  void setLabel(const QString& label);
  void setIcon(Icon icon);
  void setPrimary(bool primary);
  void setSmall(bool small);
  void setBusy(bool busy);

  QString label() const { return text(); }
  bool primary() const { return _primary; }
  bool small() const { return _small; }
  bool busy() const { return _busy; }
  bool pressedDown() const { return _press.target() > 0; }
  // How far the face has sunk onto its shadow, 0..1.
  double sink() const { return _press.value(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _sync();
  void _syncPress();
  paper::ButtonLook _look() const;

  std::function<void()> _onTap;
  Icon _icon = Icon::none;
  bool _primary = false, _small = false, _busy = false;
  bool _cancelled = false;
  Anim _press{this};
  Spin _spin{this};
  QPixmap _cache;  // the face at rest, drawn for _cacheKey
  QString _cacheKey;
};

// A card of paper holding one child. Margins lie outside the face, padding inside it.
class PaperCard : public QWidget {
  Q_OBJECT
 public:
  explicit PaperCard(QWidget* child = nullptr, QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return _child; }
  void setPadding(const QMarginsF& padding);
  void setMargin(const QMarginsF& margin);
  void setColor(QRgb color);
  QRgb color() const { return _color; }
  // With an action the whole card, empty parts included, takes the tap.
  void setOnTap(std::function<void()> onTap);

  // The face's rectangle inside the widget.
  QRectF faceRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void _relayout();

  QVBoxLayout* _box;
  QPointer<QWidget> _child;
  QMarginsF _padding = metrics::paperCard.padding, _margin = metrics::paperCard.margin;
  QRgb _color = pal::card;
  std::function<void()> _onTap;
  bool _pressed = false;
};

// The round header button: a paper disc with an icon, a count badge or a dot.
class RoundIconButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit RoundIconButton(Icon icon = Icon::none, const QString& tooltip = {}, QWidget* parent = nullptr);

  void setAction(std::function<void()> onTap);
  void setIcon(Icon icon);
  void setTooltip(const QString& tooltip);
  void setBadge(qint64 badge);
  void setDot(bool dot);
  void setDotColor(std::optional<QRgb> colour);
  // Every size of the button times factor (at most 1): a row of them shrinks together in a narrow window.
  void setScale(double factor);
  double scale() const { return _scale; }

  qint64 badge() const { return _badge; }
  // What the corner shows: "" for nothing, "•" for the plain dot, else the badge's text.
  QString cornerText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> _onTap;
  Icon _icon;
  qint64 _badge = 0;
  bool _dot = false;
  std::optional<QRgb> _dotColor;
  double _scale = 1;
};

// The presence dot: online green with a soft halo, else grey.
class StatusDot : public QWidget {
  Q_OBJECT
 public:
  explicit StatusDot(bool online = false, double size = 8, QWidget* parent = nullptr);
  void setOnline(bool online);
  bool online() const { return _online; }
  static void paint(QPainter& p, const QPointF& centre, double size, bool online);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool _online;
  double _size;
};

// A bold heading over a list with an optional control at its right end.
class SectionTitle : public QWidget {
  Q_OBJECT
 public:
  explicit SectionTitle(const QString& title = {}, QWidget* trailing = nullptr, QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void setTrailing(QWidget* trailing);
  QLabel* titleLabel() const { return _title; }

 private:
  QHBoxLayout* _row;
  QLabel* _title;
  QPointer<QWidget> _trailing;
};

class WrapLabel;

// The grey note where a list is empty: centred lines that wrap anywhere within its width, so a long name
// without blanks is never cut.
class EmptyNote : public QWidget {
  Q_OBJECT
 public:
  explicit EmptyNote(const QString& text = {}, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;

 private:
  WrapLabel* _label;
};

// The tilted yellow "베타" chip.
class BetaChip : public QWidget {
  Q_OBJECT
 public:
  explicit BetaChip(double size = 12, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSizeF _chipSize() const;
  double _size;
};

// An icon at a size in a colour; it lets the pointer through.
class IconView : public QWidget {
  Q_OBJECT
 public:
  explicit IconView(Icon icon = Icon::none, double size = 18, QRgb colour = pal::ink,
                    QWidget* parent = nullptr);
  void setIcon(Icon icon);
  Icon icon() const { return _icon; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Icon _icon;
  double _size;
  QRgb _colour;
};

// A circular progress spinner in a colour.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(double size = 24, double stroke = 2.5, QRgb colour = pal::accent,
                   QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double _size, _stroke;
  QRgb _colour;
  Spin _spin{this};
};

// A flat text button: its label in a colour, a soft highlight under the pointer.
class TextButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TextButton(const QString& label = {}, QRgb colour = pal::ink, QWidget* parent = nullptr);

  void setAction(std::function<void()> onTap);
  void setColour(QRgb colour);
  QRgb colour() const { return _colour; }
  void setTextStyle(double px, int weight, bool underline = false);
  // An icon before the label, as tall as the text.
  void setIcon(Icon icon);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont _font() const;
  double _iconSide() const;

  std::function<void()> _onTap;
  Icon _icon = Icon::none;
  QRgb _colour;
  double _px = 14;
  int _weight = 700;
  bool _underline = false;
};

// A check box of the paper look: an ink-outlined box, accent-filled with a white tick when on, its title
// and an optional grey subtitle beside it; the whole row takes the tap.
class PaperCheck : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PaperCheck(const QString& title = {}, const QString& subtitle = {}, QWidget* parent = nullptr);

  void setSubtitle(const QString& subtitle);
  QString subtitle() const { return _subtitle; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextLayout _titleLayout(double width) const;
  TextLayout _subtitleLayout(double width) const;

  QString _subtitle;
};
