// Plain-text layout on QTextLayout: line heights (or a forced strut), a maximum width, an ellipsis after
// N lines, line metrics; and a cache that rebuilds a layout only when its text changes.
#pragma once

#include <QColor>
#include <QString>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QPaintDevice;
class QPainter;
class QPointF;
class QTextLayout;

struct TextStyle {
  QString family = QStringLiteral("Round");
  double size = 14;  // logical pixels
  int weight = 400;  // 100..900
  QColor colour = Qt::black;
  double height = 0;         // line height as a multiple of size; 0 takes the font's own ascent + descent
  double letterSpacing = 0;  // extra logical pixels after every letter

  bool operator==(const TextStyle&) const = default;
};

// Forces every line to exactly size × height, the baseline placed by this font's ascent and descent.
struct Strut {
  QString family = QStringLiteral("Round");
  double size = 14;
  double height = 1;
  int weight = 400;

  bool operator==(const Strut&) const = default;
};

struct TextOptions {
  double maxWidth = std::numeric_limits<double>::infinity();
  int maxLines = 0;                        // 0: no limit
  QString ellipsis = QStringLiteral("…");  // ends the last line when maxLines cuts the text
  Qt::Alignment align = Qt::AlignLeft;     // left, centre (AlignHCenter) or right, within width()
  std::optional<Strut> strut;

  bool operator==(const TextOptions&) const = default;
};

class TextLayout {
 public:
  struct Line {
    double left = 0, top = 0, width = 0, height = 0;  // width of the ink advance, without trailing blanks
    double ascent = 0, descent = 0, baseline = 0;     // baseline: y from the layout's top
  };

  TextLayout() = default;
  // Lays out `text` as plain text, left to right; markup is never interpreted. Line breaks in the text
  // start new lines; a word wider than maxWidth breaks anywhere.
  TextLayout(const QString& text, const TextStyle& style, const TextOptions& options = {});

  const QString& text() const { return _text; }        // as given
  const QString& shownText() const { return _shown; }  // as drawn, ellipsis included
  // The width of the text laid out on one line per paragraph, capped at maxWidth.
  double width() const { return _width; }
  double height() const { return _height; }
  double longestLine() const { return _longest; }
  int lineCount() const { return int(_lines.size()); }
  bool didExceedMaxLines() const { return _cut; }
  const std::vector<Line>& lines() const { return _lines; }

  // Draws the text in the style's colour with its top-left corner at offset.
  void paint(QPainter& p, const QPointF& offset) const;

  // The text with each of its line breaks ("\n", "\r", "\r\n", U+2028, U+2029) as the one line separator
  // the layout breaks at; and whether a character is part of such a break ("\r\n" is one break of two).
  static QString lineSeparated(const QString& text);
  // The 96 dpi device texts are laid out against, this thread's own, so that sizes given in pixels mean the
  // same everywhere; the glyphs then scale with whatever painter draws them.
  static const QPaintDevice* reference();
  static bool isLineBreak(QChar c);

 private:
  QString _text, _shown;
  QColor _colour;
  std::shared_ptr<const QTextLayout> _layout;
  std::vector<Line> _lines;
  double _width = 0, _height = 0, _longest = 0;
  bool _cut = false;
};

// One label's layout, rebuilt only when its text, style or options change.
class TextCache {
 public:
  const TextLayout& get(const QString& text, const TextStyle& style, const TextOptions& options = {});
  int builds() const { return _builds; }

 private:
  std::optional<TextLayout> _layout;
  TextStyle _style;
  TextOptions _options;
  int _builds = 0;
};
