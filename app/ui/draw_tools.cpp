/*
 * Builds the brush strip and the background picker under a drawing canvas, with the colour tables
 * and look rules they use. Both widgets share a LayerDoc: brush clicks call it directly, while
 * background clicks go to the owner's callback. When the document signals changed, _sync() sets
 * the looks of the controls again from its state, so a click handler does not touch the highlights
 * itself. Background tiles are matched by position, so the order in which they are added,
 * bgPresets() and currentBgTile() must agree.
 */
#include "app/ui/draw_tools.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/launch.h"
#include "app/draw/draw_pad.h"
#include "app/ui/color_dialog.h"
#include "app/ui/draw_canvas.h"
#include "app/ui/flow_layout.h"
#include "app/ui/pad_parts.h"
#include "app/ui/tokens.h"

using pad_parts::BgTile;
using pad_parts::IconButton;
using pad_parts::SizeButton;
using pad_parts::Swatch;

namespace {

const QColor kOtherStart(0xFF, 0xE1, 0xA8);  // where the colour dialog starts without a background
constexpr double kToolIcon = 22;

// QColor::fromRgb ignores the alpha byte and gives an opaque colour, so 0xFFFFFF is solid white
// here, not a transparent one.
QColor rgb(QRgb v) {
  return QColor::fromRgb(v);
}

}  // namespace

const QList<QColor>& draw_pad::brushPalette() {
  static const QList<QColor> palette = [] {
    QList<QColor> out;
    // A string that did not parse would become black instead of dropping out, which keeps the
    // number and order of swatches.
    for (const char* hex : {"#1f1f1f", "#ffffff", "#e4572e", "#f28c28", "#f6c85f", "#6aa84f", "#4fc1c6",
                            "#2e86ab", "#7b5ea7", "#f4a6c1", "#8d5a3b", "#9aa0a6"})
      out << draw_pad::hexToColor(QString::fromLatin1(hex)).value_or(Qt::black);
    return out;
  }();
  return palette;
}

// The order matters: preset i is tile i + 1 in the picker.
const QList<draw_pad::BgPreset>& draw_pad::bgPresets() {
  static const QList<BgPreset> presets = {
      {rgb(0xFFFFFF), QStringLiteral("흰색")},          {rgb(0x1F1F1F), QStringLiteral("검정")},
      {rgb(0x3A6EA5), QStringLiteral("바탕화면 파랑")}, {rgb(0x6AA84F), QStringLiteral("초록")},
      {rgb(0xF4A6C1), QStringLiteral("분홍")},
  };
  return presets;
}

// QColor's own == also compares the colour model, so both sides are brought to RGB first. Validity
// is compared separately because an invalid colour holds the channels of opaque black.
bool draw_pad::sameColour(const QColor& a, const QColor& b) {
  return a.isValid() == b.isValid() && a.toRgb().rgba64() == b.toRgb().rgba64();
}

draw_pad::SizeDotLook draw_pad::sizeDot(double size, const QColor& brush, bool eraser) {
  // Size 4 gives 2.8 and is raised to 4, size 10 gives 7, size 40 gives 28 and is cut to 20.
  const double d = std::clamp(size * 0.7, 4.0, 20.0);
  if (eraser) return {d, QColor::fromRgb(pal::muted), false};
  return {d, brush, luminance(brush) > 0.8};
}

int draw_pad::currentBgTile(const std::optional<QColor>& bg) {
  if (!bg) return 0;
  const QList<BgPreset>& presets = bgPresets();
  // #1F1F1F is presets[1], so it returns 2. Alpha counts too: a translucent preset colour matches
  // nothing here and falls through to the last tile, 5 + 1 = 6.
  for (int i = 0; i < presets.size(); ++i)
    if (sameColour(*bg, presets[i].colour)) return i + 1;
  return int(presets.size()) + 1;
}

// ---- DrawTools ----

DrawTools::DrawTools(std::shared_ptr<LayerDoc> doc, QList<double> sizes, QWidget* parent)
    : QWidget(parent), _doc(std::move(doc)), _sizes(std::move(sizes)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // A swatch's widget holds its lift and shadow too: these spacings leave 6 px between the discs.
  auto* swatches = new QWidget(this);
  auto* flow = new FlowLayout(swatches, 4, 1);
  flow->setRowAlignment(Qt::AlignHCenter);
  for (const QColor& c : draw_pad::brushPalette()) {
    auto* s = new Swatch(c, swatches);
    s->setObjectName(QStringLiteral("swatch-") + draw_pad::colorToHex(c));
    s->setAccessibleName(draw_pad::colorToHex(c));
    // Only the document is told; the selection ring follows when _sync() runs.
    connect(s, &QAbstractButton::clicked, this, [this, c] { _doc->setColor(c); });
    flow->addWidget(s);
    _swatches << s;
  }
  col->addWidget(swatches);
  col->addSpacing(8);

  // Sizes and tools stay in two groups, so a narrow pad wraps between them.
  auto* row = new QWidget(this);
  auto* rowFlow = new FlowLayout(row, 4, 4);
  rowFlow->setRowAlignment(Qt::AlignHCenter);
  auto* sizeGroup = new QWidget(row);
  auto* sizeBox = new QHBoxLayout(sizeGroup);
  sizeBox->setContentsMargins(0, 0, 0, 0);
  sizeBox->setSpacing(0);
  // The constructor's argument has been moved into _sizes, so the member is the one to read.
  for (double size : _sizes) {
    auto* b = new SizeButton(size, sizeGroup);
    b->setObjectName(QStringLiteral("size-") + QString::number(size));
    b->setAccessibleName(QString::number(size));
    connect(b, &QAbstractButton::clicked, this, [this, size] { _doc->setSize(size); });
    sizeBox->addWidget(b);
    _sizeButtons << b;
  }
  rowFlow->addWidget(sizeGroup);

  auto* toolGroup = new QWidget(row);
  auto* toolBox = new QHBoxLayout(toolGroup);
  toolBox->setContentsMargins(0, 0, 0, 0);
  toolBox->setSpacing(0);
  _eraser = new IconButton(Icon::wand, kToolIcon, QStringLiteral("지우개 (지금 레이어만)"), toolGroup);
  _undo = new IconButton(Icon::undo, kToolIcon, QStringLiteral("되돌리기"), toolGroup);
  _redo = new IconButton(Icon::redo, kToolIcon, QStringLiteral("다시 하기"), toolGroup);
  _clear = new IconButton(Icon::bin, kToolIcon, QStringLiteral("지금 레이어 비우기"), toolGroup);
  // The state is read at the moment of the click, so the toggle is right even if the eraser was
  // switched elsewhere.
  connect(_eraser, &QAbstractButton::clicked, this, [this] { _doc->setEraser(!_doc->eraser()); });
  connect(_undo, &QAbstractButton::clicked, this, [this] { _doc->undo(); });
  connect(_redo, &QAbstractButton::clicked, this, [this] { _doc->redo(); });
  // No question: emptying is one undo step.
  connect(_clear, &QAbstractButton::clicked, this, [this] { _doc->clearLayer(); });
  for (IconButton* b : {_eraser, _undo, _redo, _clear})
    toolBox->addWidget(b);
  rowFlow->addWidget(toolGroup);
  col->addWidget(row);

  connect(_doc.get(), &LayerDoc::changed, this, [this] { _sync(); });
  // The first look has to be set by hand, and only after all the buttons exist: _sync() uses
  // _eraser, _undo and _redo, which have no value before they are created above.
  _sync();
}

void DrawTools::_sync() {
  const bool eraser = _doc->eraser();
  const QColor colour = _doc->color();
  // While erasing no swatch is selected, and neither is one when the brush colour is outside the
  // palette.
  for (Swatch* s : _swatches)
    s->setSelected(!eraser && draw_pad::sameColour(colour, s->colour()));
  for (SizeButton* b : _sizeButtons) {
    const draw_pad::SizeDotLook dot = draw_pad::sizeDot(b->size(), colour, eraser);
    // The sizes are compared exactly, so a document size that is not among those offered matches
    // no button.
    b->setLook(_doc->size() == b->size(), dot.diameter, dot.fill, dot.outline);
  }
  _eraser->setActive(eraser);
  _undo->setEnabled(_doc->canUndo());
  _redo->setEnabled(_doc->canRedo());
}

// ---- BgPicker ----

BgPicker::BgPicker(std::shared_ptr<LayerDoc> doc, bool transparent, QColor paper, OnChanged onChanged,
                   QWidget* parent)
    : QWidget(parent),
      _doc(std::move(doc)),
      _transparent(transparent),
      _paper(std::move(paper)),
      _onChanged(std::move(onChanged)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  outer->addWidget(scroll);

  // Made without a parent: scroll->setWidget() below takes ownership.
  auto* row = new QWidget;
  row->setAutoFillBackground(false);
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  QLabel* label = ui::plainLabel(QStringLiteral("배경"), ui::roundFont(12.5, 800), pal::muted, row);
  box->addWidget(label, 0, Qt::AlignVCenter);
  box->addSpacing(6);

  // Each call appends to _tiles, so the order of the calls fixes the indices that _sync() relies
  // on: none at 0, presets from 1, the other colour last.
  const auto addTile = [&](BgTile::Kind kind, const QString& name, const QString& tip,
                           std::function<void()> onTap) {
    auto* t = new BgTile(kind, row);
    t->setObjectName(name);
    t->setToolTip(tip);
    t->setAccessibleName(tip);
    connect(t, &QAbstractButton::clicked, this, std::move(onTap));
    box->addWidget(t, 0, Qt::AlignVCenter);
    _tiles << t;
  };
  addTile(BgTile::Kind::none, QStringLiteral("bg-none"),
          transparent ? QStringLiteral("체크무늬 (투명)") : QStringLiteral("종이 색 그대로"),
          [this] { _pick(std::nullopt); });
  for (const draw_pad::BgPreset& preset : draw_pad::bgPresets()) {
    const QColor c = preset.colour;
    addTile(BgTile::Kind::preset, QStringLiteral("bg-") + draw_pad::colorToHex(c), preset.name,
            [this, c] { _pick(c); });
  }
  addTile(BgTile::Kind::other, QStringLiteral("bg-other"), QStringLiteral("다른 색 고르기"),
          [this] { _other(); });
  // The row is stretched to the viewport's width; this takes up the spare room and keeps the tiles
  // together at the left.
  box->addStretch(1);
  scroll->setWidget(row);
  row->setAutoFillBackground(false);  // setWidget turned it on: the card shows through

  // Room for the row and, when it does not fit, the thin scroll bar under it.
  const int rowHeight = row->sizeHint().height();
  // Measured once, after the last tile is in, and not worked out again later.
  scroll->setFixedHeight(rowHeight + 10);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  connect(_doc.get(), &LayerDoc::changed, this, [this] { _sync(); });
  _sync();
}

// The paper is not part of the document, so no changed signal comes for it and the tiles are
// refreshed here.
void BgPicker::setPaper(const QColor& paper) {
  if (paper == _paper) return;
  _paper = paper;
  _sync();
}

void BgPicker::_sync() {
  const std::optional<QColor>& bg = _doc->bg();
  const int current = draw_pad::currentBgTile(bg);
  const QList<draw_pad::BgPreset>& presets = draw_pad::bgPresets();
  // With background #6AA84F, current is 4 and tile 4 takes presets[3]. The last tile gets a fill
  // only while a colour outside the presets is in use, and tile 0 gets none when no background
  // means transparent.
  for (int i = 0; i < _tiles.size(); ++i) {
    BgTile* t = _tiles[i];
    std::optional<QColor> fill;
    if (i == 0 && !_transparent)
      fill = _paper;
    else if (i >= 1 && i <= presets.size())
      fill = presets[i - 1].colour;
    else if (i == presets.size() + 1 && current == i)
      fill = bg;
    t->setLook(current == i, fill, _transparent);
  }
}

// An empty colour asks for no background. The highlight stays where it was until the owner changes
// the document.
void BgPicker::_pick(std::optional<QColor> colour) {
  if (_onChanged) _onChanged(std::move(colour));
}

void BgPicker::_other() {
  const QColor start = _doc->bg().value_or(kOtherStart);
  // The dialog outlasts this call and the picker may be destroyed meanwhile; a QPointer then turns
  // null and does not keep the widget alive.
  QPointer<BgPicker> self(this);
  // The lambda captures nothing and takes its values as parameters: those are copied into the
  // coroutine's frame, while captures would die with the temporary lambda at the first suspension.
  launch(
      [](QPointer<BgPicker> self, QColor start) -> QCoro::Task<> {
        const std::optional<QColor> chosen =
            co_await alive(self, draw_pad::showColorPickerDialog(self, start));
        // A dialog closed without a choice must stop here, since passing its empty value to
        // _pick() would mean removing the background.
        if (!chosen) co_return;
        self->_pick(*chosen);
      }(self, start),
      QStringLiteral("bg colour"));
}
