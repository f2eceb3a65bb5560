// The background colour dialog: a preview, hue, saturation and brightness bars and ten presets.
#pragma once

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <optional>

class QWidget;

namespace draw_pad {

// A colour in the HSV model: hue 0..360 degrees, saturation, value and alpha 0..1. Greys (no
// saturation) have hue 0.
struct Hsv {
  double h = 0, s = 0, v = 0, a = 1;

  static Hsv of(const QColor& colour);
  // Back to an 8-bit colour, each channel rounded: every 8-bit colour comes back exactly.
  QColor toColor() const;
  bool operator==(const Hsv&) const = default;
};

// The dialog's ten presets, in display order.
const QList<QColor>& dialogPresets();

// The dialog titled "배경 색 고르기", starting at initial: the chosen colour through "이 색으로", none
// through "취소" or any other close (or without an overlay host above context).
QCoro::Task<std::optional<QColor>> showColorPickerDialog(QWidget* context, QColor initial);

}  // namespace draw_pad
