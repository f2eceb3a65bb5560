// Design tokens of every screen: one palette, the metrics of the shared controls and the "Round" font.
#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QRgb>
#include <QString>

class QLabel;

namespace pal {

constexpr QRgb ink = 0xFF3B3A36;          // outlines, hard shadows, text and icons
constexpr QRgb accent = 0xFFE4572E;       // primary buttons, badges, spinners
constexpr QRgb card = 0xFFFFFDF7;         // card paper, dialogs
constexpr QRgb highlight = 0xFFFFF7E0;    // a selected or own entry
constexpr QRgb muted = 0xFF6F6B62;        // secondary text
constexpr QRgb faint = 0xFFE3D9C6;        // faint outlines, dividers, grabbers
constexpr QRgb chip = 0xFFF6C85F;         // chip yellow
constexpr QRgb online = 0xFF5BA14A;       // online green, switch track when on
constexpr QRgb offline = 0xFFC9C1B1;      // offline grey
constexpr QRgb page = 0xFFFBF6EC;         // page, sheet and window background
constexpr QRgb danger = 0xFFC7431D;       // destructive actions, error lines
constexpr QRgb lighter = 0xFFA8A194;      // the lightest grey text
constexpr QRgb toast = 0xEE2B2924;        // toast fill
constexpr QRgb toastBad = 0xEEC7431D;     // toast fill of a failure
constexpr QRgb toastAction = 0xFFFFD740;  // the amber of a toast's action
constexpr QRgb white = 0xFFFFFFFF;

inline QColor c(QRgb rgba) {
  return QColor::fromRgba(rgba);
}
// The colour at an opacity (0..1) times its own alpha.
QColor a(QRgb rgba, double opacity);

}  // namespace pal

namespace metrics {

constexpr double outline = 1.5;  // ink outline of paper controls

struct PaperButtonMetrics {
  double radius = 10, shadow = 2, pressMs = 60, gap = 6, spinner = 14, spinnerStroke = 2;
  double padX = 16, padY = 11, icon = 18, font = 15;  // normal
  double padXSmall = 10, padYSmall = 6, iconSmall = 16, fontSmall = 13;
};
inline constexpr PaperButtonMetrics paperButton{};

struct PaperCardMetrics {
  QMarginsF padding{14, 14, 14, 12};
  QMarginsF margin{12, 8, 15, 10};
  double rTopLeft = 14, rTopRight = 16, rBottomLeft = 15, rBottomRight = 13, shadow = 3;
};
inline const PaperCardMetrics paperCard{};

struct RoundIconMetrics {
  double area = 42, circle = 38, shadow = 1.5, icon = 19;
  double badgeMin = 16, badgePad = 5, badgeOutline = 1.2, badgeRadius = 9, badgeFont = 10, dot = 11;
};
inline constexpr RoundIconMetrics roundIcon{};

struct SheetMetrics {
  double radius = 18, grabberW = 40, grabberH = 4, maxHeightRatio = 0.9, openMs = 250;
};
inline constexpr SheetMetrics sheet{};

struct DialogMetrics {
  double radius = 16, shadow = 3, pad = 22, maxWidth = 400, sideMargin = 24;
};
inline constexpr DialogMetrics dialog{};

struct FieldMetrics {
  double radius = 10, border = 1.5, focusBorder = 2, pad = 12, labelFont = 12, textFont = 15,
         counterFont = 11;
};
inline constexpr FieldMetrics field{};

}  // namespace metrics

namespace ui {

// The "Round" family at a size in logical pixels (fractions kept) and a CSS-like weight (100..900).
QFont roundFont(double px, int weight = 400, double letterSpacing = 0);

// A label that shows its text as typed: never rich text, whoever wrote it.
QLabel* plainLabel(const QString& text, const QFont& font, QRgb colour, QWidget* parent = nullptr);

}  // namespace ui
