// Design tokens of every screen: one palette, the metrics of the shared controls and the "Round" font.
#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QMarginsF>
#include <QRgb>
#include <QString>

class QLabel;
struct TextStyle;

namespace pal {

constexpr QRgb ink = 0xFF3B3A36;          // outlines, hard shadows, text and icons
constexpr QRgb accent = 0xFFE4572E;       // primary buttons, badges, spinners
constexpr QRgb card = 0xFFFFFDF7;         // card paper, dialogs
constexpr QRgb highlight = 0xFFFFF7E0;    // a selected or own entry
constexpr QRgb muted = 0xFF6F6B62;        // secondary text
constexpr QRgb faint = 0xFFE3D9C6;        // faint outlines, dividers, grabbers
constexpr QRgb chip = 0xFFF6C85F;         // chip yellow, a pending dot
constexpr QRgb online = 0xFF5BA14A;       // online green, switch track when on, a chosen tile's check
constexpr QRgb offline = 0xFFC9C1B1;      // offline grey
constexpr QRgb page = 0xFFFBF6EC;         // page, sheet and window background
constexpr QRgb danger = 0xFFC7431D;       // destructive actions, error lines
constexpr QRgb lighter = 0xFFA8A194;      // the lightest grey text
constexpr QRgb toast = 0xEE2B2924;        // toast fill
constexpr QRgb toastBad = 0xEEC7431D;     // toast fill of a failure
constexpr QRgb toastAction = 0xFFFFD740;  // the amber of a toast's action
constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb good = 0xFF3E8A32;         // a line that says something went well
constexpr QRgb link = 0xFF1E5EC8;         // a web address to open
constexpr QRgb star = 0xFFE08A1E;         // the star of a room's owner
constexpr QRgb warm = 0xFFFFF3DC;         // a card that asks for an answer (incoming requests)
constexpr QRgb chosen = 0xFFFFEDB8;       // the fill of a chosen face or chip
constexpr QRgb alertFill = 0xFFFFE9E2;    // the band of a lost connection
constexpr QRgb activeFill = 0xFFFFE3DA;   // a control whose sharing is on
constexpr QRgb screenDark = 0xFF1F1E1B;   // behind a live picture
constexpr QRgb idleDot = 0xFF8C877D;      // the dot of a share that is not live
constexpr QRgb film = 0xFF766C60;         // an undeveloped photo
constexpr QRgb filmText = 0xFFF1EADD;     // text on an undeveloped photo
constexpr QRgb photoPaper = 0xFFFCFAF4;   // a photo print's border
constexpr QRgb photoShadow = 0x0E000000;  // one ring of a photo print's soft shadow
constexpr QRgb ruleTint = 0xFF7896C8;     // what a light paper's rules lean to
constexpr QRgb marginTint = 0xFFE66E6E;   // what a paper's margin line leans to
constexpr QRgb thumbDark = 0xFF2B2924;    // a window's tile before its picture comes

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

// Insets of the screens' boxes (left, top, right, bottom), named by what they hold.
struct InsetMetrics {
  QMargins listPage{16, 4, 16, 16};      // a page's list under its bar
  QMargins loginPage{16, 28, 16, 24};    // around the login column
  QMargins sheetBody{16, 0, 16, 8};      // the throw sheet's body
  QMargins sheetActions{16, 8, 16, 14};  // a sheet's bottom row of actions
  QMargins menuSheet{0, 22, 0, 16};      // a sheet menu's content
  QMargins menuHead{22, 0, 22, 10};      // a sheet menu's title and line
  QMargins panel{16, 12, 12, 16};        // a floating panel
  QMargins voiceCard{16, 14, 16, 14};    // the card of a voice note
  QMargins noticeBar{14, 10, 10, 10};    // a bar or box of a line and its button
  QMargins underBar{14, 6, 14, 4};       // what sits right under a page's app bar
  QMargins header{12, 8, 8, 6};          // the home header
  QMargins band{12, 5, 12, 5};           // a one-line band across the page
  QMarginsF roomBar{12, 8, 8, 8};        // the room bar's card
  QMargins chipRow{12, 0, 14, 4};        // a row of chips over the floor
  QMarginsF shadowOnly{0, 0, 3, 3};      // a card with room for its hard shadow only
  QMargins topGap{0, 4, 0, 0};           // a group set a little apart from what is above
  QMargins topGapSmall{0, 2, 0, 0};
  QMargins topGapLarge{0, 6, 0, 0};
  QMargins bottomGap{0, 0, 0, 4};     // a group set a little apart from what is below
  QMargins rowGap{0, 2, 0, 2};        // a list row's breath above and below
  QMargins paneHead{10, 0, 4, 1};     // a conversation's head in a side pane
  QMargins typingLine{16, 2, 16, 4};  // who is typing, under a conversation
};
inline const InsetMetrics inset{};

}  // namespace metrics

// The screens' text styles, named by role: a size in logical pixels, a weight and a letter spacing. A suffix
// names a weight other than regular (Medium 500, Semibold 600, Strong 700, Heavy 800); headings are heavy.
namespace textstyle {

struct FontToken {
  double px;
  int weight = 400;
  double spacing = 0;
};

inline constexpr FontToken livePill{9, 800, 0.6};  // "LIVE" on a live picture
inline constexpr FontToken microHeavy{10, 800};    // a count badge
inline constexpr FontToken tiny{10.5};
inline constexpr FontToken smallRegular{11};
inline constexpr FontToken smallSemibold{11, 600};
inline constexpr FontToken smallStrong{11, 700};
inline constexpr FontToken footnote{11.5};
inline constexpr FontToken footnoteSemibold{11.5, 600};
inline constexpr FontToken footnoteHeavy{11.5, 800};
inline constexpr FontToken caption{12};  // a secondary line under a name or a title
inline constexpr FontToken captionMedium{12, 500};
inline constexpr FontToken captionStrong{12, 700};
inline constexpr FontToken captionHeavy{12, 800};
inline constexpr FontToken note{12.5};  // an explanation
inline constexpr FontToken noteSemibold{12.5, 600};
inline constexpr FontToken noteStrong{12.5, 700};
inline constexpr FontToken body{13};
inline constexpr FontToken bodyStrong{13, 700};  // an error or a result line
inline constexpr FontToken bodyHeavy{13, 800};
inline constexpr FontToken lead{13.5};
inline constexpr FontToken leadMedium{13.5, 500};
inline constexpr FontToken leadStrong{13.5, 700};
inline constexpr FontToken leadHeavy{13.5, 800};
inline constexpr FontToken paragraph{14};
inline constexpr FontToken paragraphMedium{14, 500};
inline constexpr FontToken paragraphStrong{14, 700};
inline constexpr FontToken paragraphHeavy{14, 800};
inline constexpr FontToken rowSemibold{14.5, 600};
inline constexpr FontToken rowStrong{14.5, 700};  // the name on a list row
inline constexpr FontToken nameStrong{15, 700};
inline constexpr FontToken section{15.5, 800};
inline constexpr FontToken heading{16, 800};
inline constexpr FontToken title{17, 800};
inline constexpr FontToken barTitle{17, 800, -0.3};  // a conversation's name in its app bar
inline constexpr FontToken pageTitle{18, 800};
inline constexpr FontToken sheetTitle{18, 800, -0.3};
inline constexpr FontToken brand{19, 800, -0.3};  // the app's name in the header
inline constexpr FontToken display{20, 800};
inline constexpr FontToken brandLarge{30, 800, -0.6};  // the app's name on the login screen

}  // namespace textstyle

namespace ui {

// The "Round" family at a size in logical pixels (fractions kept) and a CSS-like weight (100..900).
QFont roundFont(double px, int weight = 400, double letterSpacing = 0);
inline QFont roundFont(const textstyle::FontToken& style) {
  return roundFont(style.px, style.weight, style.spacing);
}

// The same style for text laid out by hand (TextLayout), in a colour.
TextStyle roundStyle(const textstyle::FontToken& style, const QColor& colour);

// A label that shows its text as typed: never rich text, whoever wrote it.
QLabel* plainLabel(const QString& text, const QFont& font, QRgb colour, QWidget* parent = nullptr);

}  // namespace ui
