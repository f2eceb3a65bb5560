// The drawing pad's surface: shows a drawing document at the width it is given and turns every
// pointer (mouse buttons, fingers, pens) into the document's strokes.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/draw/layer_doc.h"

class OverlayHost;
class QTouchEvent;

namespace draw_pad {

// Relative luminance of a colour by the sRGB formula: 0 for black, 1 for white.
double luminance(const QColor& colour);
// A background counts as dark below luminance 0.18; no background is not dark.
bool isDarkBg(const std::optional<QColor>& bg);

}  // namespace draw_pad

class DrawCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit DrawCanvas(std::shared_ptr<LayerDoc> doc, QWidget* parent = nullptr);
  ~DrawCanvas() override;

  LayerDoc& doc() const { return *_doc; }
  // Behind the drawing where the document has no background and the canvas is not transparent.
  void setPaper(const QColor& paper);
  QColor paper() const { return _paper; }
  // An absent background shows as a checker board: the pictures are saved transparent.
  void setTransparent(bool transparent);
  bool transparent() const { return _transparent; }

  // View pixels per document pixel: the canvas's width over the document's.
  double scale() const;
  // A view position in document pixels.
  QPointF toCanvas(QPointF viewPos) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _down(QPointF viewPos);
  void _move(QPointF viewPos);
  void _up();
  // The release will not come (focus, a popup, hiding, the grab gone): the stroke ends here.
  void _lost();
  void _onDoc();
  void _watchHost();
  void _touch(QTouchEvent* event);
  const QImage& _under();
  void _paintUnder(QPainter& p);

  std::shared_ptr<LayerDoc> _doc;
  QColor _paper = Qt::white;
  bool _transparent = false;
  // A pointer went down here and has not come up: ending its stroke is ours to do.
  bool _pointerDown = false;
  QPointer<OverlayHost> _host;
  QMetaObject::Connection _hostWatch;
  int _popups = 0;  // open on the host when last told

  // Background, onion skin and ground line at view size, and what they were drawn from.
  struct UnderKey {
    QSize size;
    qreal dpr = 0;
    std::optional<QRgb> bg;
    QRgb paper = 0;
    bool transparent = false;
    QString onion;
    qint64 onionImage = 0;
    bool operator==(const UnderKey&) const = default;
  };
  UnderKey _underKey;
  QImage _underImage;
  bool _underChecked = false;  // the key was checked after the last change that was not the stroke's
};
