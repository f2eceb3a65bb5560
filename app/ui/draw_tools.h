// The strips under a drawing canvas: the brush tools (palette, sizes, eraser, undo, redo, emptying the
// layer) and the background picker. Both show the document's state and change it only through it.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/draw/layer_doc.h"

class QHBoxLayout;

namespace pad_parts {
class BgTile;
class IconButton;
class SizeButton;
class Swatch;
}  // namespace pad_parts

namespace draw_pad {

// The twelve brush colours, in display order; a new document starts with the first.
const QList<QColor>& brushPalette();

struct BgPreset {
  QColor colour;
  QString name;  // the tile's tooltip
};
// The five background presets, in display order.
const QList<BgPreset>& bgPresets();

// Whether two colours are the same in all four channels.
bool sameColour(const QColor& a, const QColor& b);

// The dot of a brush size button: diameter 0.7 x size within 4..20; grey while erasing, else the brush
// colour, ringed in grey when that colour's luminance is above 0.8.
struct SizeDotLook {
  double diameter;
  QColor fill;
  bool outline;
};
SizeDotLook sizeDot(double size, const QColor& brush, bool eraser);

// Which background tile is current: 0 for no background, 1..5 for a preset, 6 for any other colour.
int currentBgTile(const std::optional<QColor>& bg);

}  // namespace draw_pad

class DrawTools : public QWidget {
  Q_OBJECT
 public:
  // sizes: the brush sizes offered, in document pixels, in display order.
  DrawTools(std::shared_ptr<LayerDoc> doc, QList<double> sizes, QWidget* parent = nullptr);

  LayerDoc& doc() const { return *_doc; }
  const QList<double>& sizes() const { return _sizes; }

 private:
  void _sync();

  std::shared_ptr<LayerDoc> _doc;
  QList<double> _sizes;
  QList<pad_parts::Swatch*> _swatches;
  QList<pad_parts::SizeButton*> _sizeButtons;
  pad_parts::IconButton *_eraser, *_undo, *_redo, *_clear;
};

class BgPicker : public QWidget {
  Q_OBJECT
 public:
  using OnChanged = std::function<void(std::optional<QColor>)>;

  // transparent: no background means a transparent picture (shown as a checker board); otherwise it
  // means the paper, shown in its colour. The picker never changes the document: onChanged does.
  BgPicker(std::shared_ptr<LayerDoc> doc, bool transparent, QColor paper, OnChanged onChanged,
           QWidget* parent = nullptr);

  void setPaper(const QColor& paper);
  LayerDoc& doc() const { return *_doc; }

 private:
  void _sync();
  void _pick(std::optional<QColor> colour);
  void _other();

  std::shared_ptr<LayerDoc> _doc;
  bool _transparent;
  QColor _paper;
  OnChanged _onChanged;
  QList<pad_parts::BgTile*> _tiles;  // none, the five presets, the other colour
};
