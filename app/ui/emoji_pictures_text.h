// A server's or a peer's text shown outside the conversation (an error line, a name), laid out with each
// emoji standing as a placeholder of its width and drawn from emoji_pictures, so that the UI thread never
// shapes or draws a colour glyph; and a wrapping label made of it.
#pragma once

#include <QFont>
#include <QLabel>
#include <QSet>
#include <QStringList>
#include <QTextLayout>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "app/gfx/text_layout.h"
#include "app/ui/emoji_pictures.h"

namespace emoji_pictures {

// Whether a grapheme is drawn as an emoji picture.
bool isEmoji(QStringView grapheme);
// False when a text surely holds no emoji (a quick look at its code units, not its graphemes).
bool mayHoldEmoji(QStringView text);
// A grapheme as pictures are made of it: one piece, or pieces of a few code points when emoji are joined
// past any sequence a font draws as one.
void pieces(QStringView grapheme, QStringList& out);

// The formats of a text laid out with placeholders (`emoji`: where each stands in `laid`, and its emoji) at
// `px`, each placeholder `standIn` wide: each takes its emoji's width and is not drawn. Emoji whose widths
// are not made yet stand at the usual width and are added to `unmeasured`, once each.
QList<QTextLayout::FormatRange> placeholderFormats(const QString& laid,
                                                   const std::vector<std::pair<int, QString>>& emoji,
                                                   double px, double standIn, QStringList& unmeasured);

// Where each placeholder stands in a laid-out text, and its emoji, in order.
using Placeholders = std::vector<std::pair<int, QString>>;

// Draws the pictures of the emoji whose placeholders stand on `line` before `end`, looking from `from` on,
// with the layout's top-left at `at`; those not made yet go to `missing`. Answers where the next line's
// emoji begin.
Placeholders::const_iterator paintOnLine(QPainter& p, const QTextLine& line, const QPointF& at,
                                         Placeholders::const_iterator from, Placeholders::const_iterator last,
                                         int end, const Look& look, QStringList& missing);

// A plain text in a font: laid out at a width, wrapped or cut to one line with "…", and painted.
class Text {
 public:
  static constexpr double kUnbounded = std::numeric_limits<double>::infinity();

  // How lines stand in a wrapped text.
  struct Lines {
    double height =
        0;         // each line's height in px (the baseline set as the font's own sets it); 0: the font's
    int most = 0;  // lines shown, the last ending in "…" where the text goes on; 0: no limit
    Qt::Alignment align = Qt::AlignLeft;  // left or centred (AlignHCenter) within the widest line
  };

  Text() = default;
  Text(const QString& text, const QFont& font, QRgb colour);

  // Lays out at most `width` wide: on as many lines as it takes, or on one line ending in "…" where it is
  // cut. Emoji whose widths are not made yet stand at the usual width and are asked for.
  void layOut(double width, bool oneLine = false);
  // Wraps at `width` as `lines` says.
  void layOut(double width, const Lines& lines);

  double width() const { return _widest; }  // the widest line
  double height() const { return _height; }
  int lineCount() const { return _layout ? _layout->lineCount() : 0; }
  // The text as shown: emoji in their places, and "…" where it is cut.
  QString shown() const;
  // What the layout holds, placeholders in the emoji's places.
  const QString& laidOut() const { return _laid; }
  bool hasEmoji() const { return !_emoji.empty(); }
  const QSet<QString>& graphemes() const { return _graphemes; }
  // Whether the layout stands on widths that have come since it was made.
  bool widthsCame() const;
  // How many of its emoji's widths and pictures (at this device ratio) are made, for what a painted copy
  // of it is keyed by.
  int made(double dpr) const;

  // Draws with its top-left at `at`; an emoji whose picture is not made yet is asked for and left blank.
  void paint(QPainter& p, const QPointF& at) const;

 private:
  QString _text;
  QFont _font;
  QRgb _colour = 0xFF000000;
  double _px = 0;
  QString _laid;
  Placeholders _emoji;
  QSet<QString> _graphemes;
  QStringList _guessed;  // emoji laid out at the usual width
  std::shared_ptr<QTextLayout> _layout;
  double _widest = 0, _height = 0;
  int _cut = -1;  // where a cut line ends in the laid-out text, or -1
  int _cutLine = 0;
  double _cutX = 0;

  // A layout of the text with its placeholders, begun.
  void _begin(bool wrap);
  void _cutAt(const QTextLine& line, int end, double width, bool trim);
};

// A text from outside in a list's style: laid out as TextLayout lays out any text, or, when it holds emoji,
// as a Text whose emoji are placeholders drawn from their pictures, so that laying it out on the UI thread
// never unpacks a colour glyph. Only the UI thread lays emoji out so: a list paints a row holding any on
// the UI thread, not ahead on a worker.
class StyledText {
 public:
  StyledText() = default;
  StyledText(const QString& text, const TextStyle& style, const TextOptions& options = {});

  double width() const { return _emoji ? _emoji->width() : _plain.width(); }
  double longestLine() const { return _emoji ? _emoji->width() : _plain.longestLine(); }
  double height() const { return _emoji ? _emoji->height() : _plain.height(); }
  // The layout with placeholders, or null when the text holds no emoji.
  const Text* emoji() const { return _emoji.get(); }
  // How many of its emoji's widths and pictures are made (Text::made), for what a painted copy is keyed by.
  int made(double dpr) const { return _emoji ? _emoji->made(dpr) : 0; }
  void paint(QPainter& p, const QPointF& at) const;

 private:
  TextLayout _plain;
  std::shared_ptr<const Text> _emoji;
};

}  // namespace emoji_pictures

// A label of plain text from outside that wraps to its width and draws its emoji from pictures made on a
// worker: whatever the text, it is laid out and painted at what letters cost. It repaints as they come.
class EmojiLabel : public QLabel {
  Q_OBJECT
 public:
  EmojiLabel(const QFont& font, QRgb colour, QWidget* parent = nullptr);

  // The text as laid out now, placeholders in the emoji's places.
  QString laidOut() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const emoji_pictures::Text& _at(int width) const;

  std::shared_ptr<emoji_pictures::Maker> _maker;
  QRgb _colour;
  mutable QString _keptText;
  mutable std::vector<std::pair<int, emoji_pictures::Text>> _kept;  // by width, a few
};
