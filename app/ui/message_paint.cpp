// Measuring and painting the rows of the message list; the same geometry answers taps.
#include <QAbstractItemView>
#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/bounds.h"
#include "app/core/resets.h"
#include "app/gfx/device_space.h"
#include "app/gfx/text_layout.h"
#include "app/ui/char_avatar.h"
#include "app/ui/emoji_pictures.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/message_list.h"
#include "app/ui/plain_text.h"
#include "app/ui/time_text.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

constexpr double kSide = 12;  // the list's own margin at both sides
constexpr double kMetaGap = 5;

constexpr QRgb kOwnPaper = 0xFFFFF4C2;  // the note paper: own bubbles and frames
constexpr QRgb kOtherLine = 0xFFD9CDB8;
constexpr QRgb kAmber = 0xFFD08A00;
constexpr QRgb kTile = 0xFFF3ECDD;
constexpr QRgb kPlaceholder = 0xFFF1E8D6;

struct Bubble {
  double textPx = 14, lineHeight = 1.4, padX = 12, padY = 8, radius = 16, small = 5;
  double minRatio = 0.72, minW = 160, maxW = 420;
  double ownFree = 40, otherFree = 30, avatarCol = 36, avatarGap = 6, avatar = 28, tile = 34, tileRadius = 11;
  double topFirst = 10, top = 3, namePx = 11.5, nameH = 17;
};
constexpr Bubble kBubble{};

struct Frame {
  double ratio = 0.56, inset = 4, border = 1.2, radius = 14, inner = 10, shadow = 1.5;
  double avatarCol = 42, avatarGap = 4, avatar = 32, tile = 38, tileRadius = 13;
  double topFirst = 8, top = 3, textPx = 13.5, pad = 10, captionGap = 6;
};
constexpr Frame kFrame{};

constexpr double kMetaPx = 11, kFailed = 20, kClock = 12;
constexpr double kDayTop = 14, kDayH = 24, kDayBottom = 6, kDayPx = 11.5;

bool isVoice(const StoredItem& it) {
  return it.kind == ItemKind::voice;
}

QFont metaFont(int weight = 400) {
  return ui::roundFont(kMetaPx, weight);
}

// Metrics made once: every row of a long conversation is measured with them.
const QFontMetricsF& metaMetrics(bool bold) {
  static const QFontMetricsF plain(metaFont()), strong(metaFont(800));
  return bold ? strong : plain;
}

const QFont& bodyFont(double px) {
  static QHash<int, QFont> fonts;
  const int key = int(std::lround(px * 100));
  auto it = fonts.constFind(key);
  if (it == fonts.constEnd()) it = fonts.insert(key, emoji_pictures::bodyFont(px));
  return *it;
}

// ---- bubble texts ----
//
// Qt reads a colour emoji's bitmap afresh (a PNG decoded) each time it shapes the glyph and each time it
// draws it: a bubble of a thousand emoji took half a second to lay out and paint. In a bubble's layout each
// emoji stands as one placeholder of its width, and is drawn from a picture made once per grapheme, size,
// colour and device ratio, on a worker. Until an emoji's width comes its placeholder takes the emoji font's
// usual advance, and the text is laid out again once every width it lacked is there; until its picture
// comes the place stays empty. Each text is laid out once at its width; measuring and painting share it.

// Round has it; like an emoji it is neutral in direction, and a line may break on either side of it.
constexpr char16_t kStandIn = u'\u3013';

QTextOption bodyOption() {
  return emoji_pictures::bodyOption();
}

// A short text on one line, as a bubble lays it out.
std::unique_ptr<QTextLayout> oneLine(const QString& text, double px) {
  auto layout = std::make_unique<QTextLayout>(text, bodyFont(px), TextLayout::reference());
  layout->setTextOption(bodyOption());
  layout->beginLayout();
  QTextLine line = layout->createLine();
  line.setLineWidth(1e6);
  layout->endLayout();
  return layout;
}

// The placeholder's own advance, by size: a glyph of the body font, no emoji.
double standInWidth(double px) {
  static QHash<int, double> widths;
  const int key = int(std::lround(px * 100));
  auto it = widths.constFind(key);
  if (it == widths.constEnd()) {
    const auto layout = oneLine(QString(QChar(kStandIn)) + QChar(0x2003), px);
    const QTextLine line = layout->lineAt(0);
    it = widths.insert(key, line.cursorToX(1) - line.cursorToX(0));
  }
  return *it;
}

// A bubble's text laid out at a width, on lines of px × 1.4.
struct BodyText {
  std::unique_ptr<QTextLayout> layout;
  emoji_pictures::Placeholders emoji;
  double px = 0, widest = 0, height = 0;
  int lines = 0;
  // The emoji that stand at a guessed width, each once: the text is laid out again once all are measured.
  QStringList unmeasured;

  // Answers the emoji in sight whose pictures are still being made.
  QStringList paint(QPainter& p, const QPointF& at, QRgb colour) const;
};

// What bubble texts keep between frames, and what making it has cost.
struct TextKept {
  QCache<QString, BodyText> layouts{256 * 1024};  // by characters, with a little for each layout
  MessageDelegate::TextWork work;
};

TextKept& textKept() {
  static TextKept kept;
  return kept;
}

MessageDelegate::TextWork& work() {
  return textKept().work;
}

std::unique_ptr<BodyText> layBody(const QString& text, double px, double width) {
  auto body = std::make_unique<BodyText>();
  body->px = px;
  QString shown = TextLayout::lineSeparated(MessageDelegate::shownText(text));
  QList<QTextLayout::FormatRange> stands;
  if (emoji_pictures::mayHoldEmoji(shown)) {
    QString out;
    out.reserve(shown.size());
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
    QStringList pieces;
    for (qsizetype from = 0, to = graphemes.toNextBoundary(); to > from;
         from = to, to = graphemes.toNextBoundary()) {
      const QStringView g = QStringView(shown).mid(from, to - from);
      if (!emoji_pictures::isEmoji(g)) {
        out += g;
        continue;
      }
      pieces.clear();
      emoji_pictures::pieces(g, pieces);
      for (const QString& piece : pieces) {
        body->emoji.emplace_back(int(out.size()), piece);
        out += QChar(kStandIn);
      }
    }
    shown = out;
    stands = emoji_pictures::placeholderFormats(shown, body->emoji, px, standInWidth(px), body->unmeasured);
    emoji_pictures::want(body->unmeasured, {px, pal::ink, emoji_pictures::likelyDpr()});
  }
  body->layout = std::make_unique<QTextLayout>(shown, bodyFont(px), TextLayout::reference());
  body->layout->setTextOption(bodyOption());
  body->layout->setFormats(stands);
  body->layout->setCacheEnabled(true);
  // The line box of the strut: px × 1.4, the baseline placed by the body font's ascent and descent.
  const QFontMetricsF fm(bodyFont(px), TextLayout::reference());
  const double lineHeight = px * 1.4, baseline = fm.ascent() * lineHeight / (fm.ascent() + fm.descent());
  body->layout->beginLayout();
  for (QTextLine line = body->layout->createLine(); line.isValid(); line = body->layout->createLine()) {
    line.setLineWidth(std::max(10.0, width));
    line.setPosition(QPointF(0, body->lines * lineHeight + baseline - line.ascent()));
    body->widest = std::max(body->widest, line.naturalTextWidth());
    ++body->lines;
  }
  body->layout->endLayout();
  body->height = std::max(1, body->lines) * lineHeight;
  ++work().layouts;
  return body;
}

// Laid out once per text, size and width, kept while the texts kept stay within a budget of characters;
// laid out again once every emoji width it guessed has been made.
const BodyText& bodyText(const QString& text, double px, double width) {
  QCache<QString, BodyText>& kept = textKept().layouts;
  const QString key = QStringLiteral("%1|%2|").arg(px).arg(width) + text;
  if (BodyText* hit = kept.object(key)) {
    if (hit->unmeasured.isEmpty()) return *hit;
    const bool all = std::all_of(hit->unmeasured.cbegin(), hit->unmeasured.cend(),
                                 [px](const QString& g) { return emoji_pictures::width(g, px).has_value(); });
    if (!all) {
      // Asked again: a list that went meanwhile took what was on its way with it.
      emoji_pictures::want(hit->unmeasured, {px, pal::ink, emoji_pictures::likelyDpr()});
      return *hit;
    }
  }
  BodyText* made = layBody(text, px, width).release();
  // Within the budget whatever the text: a shown text is cut to a bound.
  kept.insert(key, made, 200 + std::min<qsizetype>(text.size(), 4 * MessageDelegate::kShownChars));
  return *made;
}

QStringList BodyText::paint(QPainter& p, const QPointF& at, QRgb colour) const {
  // Lines wholly outside the pixels the painter may change are left alone, as a tall bubble's are.
  bool invertible = false;
  const QTransform back = DeviceSpace::transform(p).inverted(&invertible);
  const QRectF reach = invertible ? back.mapRect(QRectF(DeviceSpace::writable(p))) : QRectF();
  const emoji_pictures::Look look{px, colour, p.device() ? p.device()->devicePixelRatioF() : 1.0};
  const auto shows = [&](const QTextLine& line) {
    const double margin = 2 * px * 1.4 + 8;  // ink may reach past the line's box
    return !invertible || (at.y() + line.y() + line.height() + margin >= reach.top() &&
                           at.y() + line.y() - margin <= reach.bottom());
  };
  QStringList missing;
  if (!emoji.empty()) emoji_pictures::notePainted(look.dpr);
  p.save();
  p.setPen(QColor::fromRgba(colour));
  auto e = emoji.begin();
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    const int start = line.textStart(), end = start + line.textLength();
    if (!shows(line)) continue;
    line.draw(&p, at);
    e = emoji_pictures::paintOnLine(p, line, at, e, emoji.cend(), end, look, missing);
  }
  p.restore();
  emoji_pictures::want(missing, look);
  return missing;
}

// A text's size in a bubble, and the emoji it stands on guessed widths for.
struct BodySize {
  QSizeF size;
  QStringList unmeasured;
};

// The wrapped text's widest line and its height: what painting it at that width gives, line for line; and
// the emoji it stands on guessed widths for.
BodySize measureBody(const QString& text, double px, double maxWidth) {
  const BodyText& body = bodyText(text, px, maxWidth);
  return {QSizeF(body.widest, body.height), body.unmeasured};
}

const bool kReset = resets::add([] {
  TextKept& kept = textKept();
  kept.layouts.clear();
  kept.work = {};
});

QString timeText(qint64 ms, const QTimeZone& zone) {
  return chat_list_screen::hm(QDateTime::fromMSecsSinceEpoch(ms, zone));
}

// The time's width, by the minute: most rows of a long conversation end a run and show one.
double timeWidth(qint64 ms, const QTimeZone& zone) {
  static QByteArray zoneId;
  static QHash<qint64, double> widths;
  if (zone.id() != zoneId || widths.size() > 20'000) {
    zoneId = zone.id();
    widths.clear();
  }
  const qint64 minute = ms >= 0 ? ms / 60'000 : -((-ms + 59'999) / 60'000);
  auto it = widths.constFind(minute);
  if (it == widths.constEnd())
    it = widths.insert(minute, QFontMetricsF(metaFont()).horizontalAdvance(timeText(ms, zone)));
  return *it;
}

// The wrapped text's size guessed from its characters, without laying it out: a wide glyph is about px
// wide, a narrow one a little over half of it. Close enough to place rows that are not in sight yet.
BodySize guessBody(const QString& text, double px, double maxWidth) {
  const QString shown = MessageDelegate::shownText(text);
  const double room = std::max(10.0, maxWidth);
  double line = 0, widest = 0;
  int lines = 1;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const char16_t u = shown.at(i).unicode();
    if (TextLayout::isLineBreak(shown.at(i))) {
      if (u == u'\r' && i + 1 < shown.size() && shown.at(i + 1) == u'\n') ++i;  // one break
      widest = std::max(widest, line);
      line = 0;
      ++lines;
      continue;
    }
    const double w = u >= 0x1100 ? px : u == u' ' ? 0.3 * px : 0.56 * px;
    if (line + w > room) {
      widest = room;
      line = 0;
      ++lines;
    }
    line += w;
  }
  widest = std::max(widest, line);
  return {QSizeF(std::min(widest, room), lines * px * 1.4), {}};
}

using Measure = BodySize (*)(const QString&, double, double);

// "사진을 보냈어요" and its kin, for an item that has neither picture nor text.
QString sentWord(const StoredItem& it) {
  const QString word = it.kind == ItemKind::drawing ? QStringLiteral("그림")
                       : it.kind == ItemKind::photo ? QStringLiteral("사진")
                                                    : QStringLiteral("쪽지");
  return word + QStringLiteral("을 보냈어요");
}

// The meta column's width and the mark's size for a message row.
QSizeF markSize(const MessageRow& r) {
  if (r.status == MsgStatus::failed) return {kFailed, kFailed};
  if (r.status == MsgStatus::sending) return {kClock, kClock};
  if (r.mine && r.unread > 0) {
    const QFontMetricsF& fm = metaMetrics(true);
    return {fm.horizontalAdvance(QString::number(r.unread)), fm.height()};
  }
  return {};
}

// A time's usual width ("오후 12:59" is about this wide), for rows placed by a guess.
constexpr double kGuessedTimeW = 52;

double metaWidth(const MessageRow& r, qint64 ms, const QTimeZone& zone, bool guess = false) {
  double w = guess ? 0 : markSize(r).width();
  if (r.row.last) w = std::max(w, guess ? kGuessedTimeW : timeWidth(ms, zone));
  return std::ceil(w);
}

void placeMeta(MessageGeometry& g, const MessageRow& r, double metaW, bool mine) {
  const QSizeF mark = markSize(r);
  const double timeH = r.row.last ? metaMetrics(false).height() : 0;
  const double x = mine ? g.bubble.left() - kMetaGap - metaW : g.bubble.right() + kMetaGap;
  double bottom = g.bubble.bottom();
  if (timeH > 0) {
    g.meta = QRectF(x, bottom - timeH, metaW, timeH);
    bottom -= timeH + 1;
  }
  if (!mark.isEmpty()) {
    const double mx = mine ? x + metaW - mark.width() : x;
    g.mark = QRectF(mx, bottom - mark.height(), mark.width(), mark.height());
  }
}

MessageGeometry messageGeometry(const MessageRow& r, int width, const QTimeZone& zone,
                                Measure measure = measureBody) {
  const ChatMsg& m = *r.row.msg;
  MessageGeometry g;
  const bool guess = measure != measureBody;
  const double metaW = metaWidth(r, m.ts, zone, guess);
  const double top = r.row.first ? kBubble.topFirst : kBubble.top;
  double avail =
      r.mine ? width - kSide - kBubble.ownFree - kMetaGap - metaW
             : width - kSide - kBubble.avatarCol - kBubble.avatarGap - kMetaGap - metaW - kBubble.otherFree;
  const double maxW = std::min(std::clamp(kBubble.minRatio * width, kBubble.minW, kBubble.maxW), avail);
  const BodySize body = measure(m.text, kBubble.textPx, maxW - 2 * kBubble.padX);
  const QSizeF text = body.size;
  g.emojiWaits = body.unmeasured;
  const double bw = std::ceil(std::max(text.width(), 14.0) + 2 * kBubble.padX);
  const double bh = std::ceil(text.height() + 2 * kBubble.padY);
  double y = top;
  if (r.mine) {
    g.bubble = QRectF(width - kSide - bw, y, bw, bh);
  } else {
    const double x = kSide + kBubble.avatarCol + kBubble.avatarGap;
    if (r.row.first) {
      g.name = QRectF(x + 2, y, std::max(0.0, width - x - kBubble.otherFree), kBubble.nameH);
      g.avatar = QRectF(kSide + (kBubble.avatarCol - kBubble.tile) / 2, y, kBubble.tile, kBubble.tile);
      y += kBubble.nameH;
    }
    g.bubble = QRectF(x, y, bw, bh);
  }
  g.text = g.bubble.adjusted(kBubble.padX, kBubble.padY, -kBubble.padX, -kBubble.padY);
  g.wrap = maxW - 2 * kBubble.padX;
  if (!guess) placeMeta(g, r, metaW, r.mine);
  g.height = int(std::ceil(g.bubble.bottom()));
  return g;
}

struct ItemBody {
  double contentH = 0;
  QString text;  // a text-only box, or the caption
  bool caption = false;
  QStringList unmeasured;  // emoji of a text-only box at guessed widths
};

ItemBody itemBody(const StoredItem& it, double cw, Measure measure = measureBody) {
  ItemBody b;
  if (isVoice(it)) {
    b.contentH = voice_ui::rowSize(true).height() + 2 * 6;
    b.caption = !it.text.isEmpty();
  } else if (!it.image.isEmpty()) {
    b.contentH = std::round(0.7 * cw);
    b.caption = !it.text.isEmpty();
  } else {
    b.text = it.text.isEmpty() ? sentWord(it) : it.text;
    const BodySize size = measure(b.text, kFrame.textPx, cw - 2 * kFrame.pad);
    b.contentH = std::ceil(size.size.height() + 2 * kFrame.pad);
    b.unmeasured = size.unmeasured;
    return b;
  }
  if (b.caption) b.text = it.text;
  return b;
}

MessageGeometry itemGeometry(const MessageRow& r, int width, const QTimeZone& zone,
                             Measure measure = measureBody) {
  const StoredItem& it = *r.row.item;
  MessageGeometry g;
  MessageRow metaRow = r;
  metaRow.status = MsgStatus::none;
  metaRow.unread = 0;  // items carry no marks
  const bool guess = measure != measureBody;
  const double metaW = metaWidth(metaRow, bounds::msOfSec(it.createdAt), zone, guess);
  const double avail =
      r.mine ? width - kSide - kBubble.ownFree - kMetaGap - metaW
             : width - kSide - kFrame.avatarCol - kFrame.avatarGap - kMetaGap - metaW - kBubble.otherFree;
  const double fw = std::floor(std::max(60.0, std::min(kFrame.ratio * width, avail)));
  const double cw = fw - 2 * kFrame.inset;
  const ItemBody body = itemBody(it, cw, measure);
  g.emojiWaits = body.unmeasured;
  double captionH = 0;
  if (body.caption) {
    const BodySize caption = measure(body.text, kFrame.textPx, cw - 2 * 4);
    captionH = std::ceil(caption.size.height() + kFrame.captionGap);
    g.emojiWaits += caption.unmeasured;
  }
  const double fh = 2 * kFrame.inset + body.contentH + captionH;
  double y = r.row.first ? kFrame.topFirst : kFrame.top;
  if (r.mine) {
    g.bubble = QRectF(width - kSide - kFrame.shadow - fw, y, fw, fh);
  } else {
    const double x = kSide + kFrame.avatarCol + kFrame.avatarGap;
    if (r.row.first) {
      g.avatar = QRectF(kSide + (kFrame.avatarCol - kFrame.tile) / 2, y, kFrame.tile, kFrame.tile);
      if (r.inRoom) {
        g.name = QRectF(x + 2, y, std::max(0.0, width - x - kBubble.otherFree), kBubble.nameH);
        y += kBubble.nameH;
      }
    }
    g.bubble = QRectF(x, y, fw, fh);
  }
  g.content = QRectF(g.bubble.left() + kFrame.inset, g.bubble.top() + kFrame.inset, cw, body.contentH);
  if (!body.text.isEmpty()) {
    g.text = body.caption ? QRectF(g.content.left() + 4, g.content.bottom() + kFrame.captionGap, cw - 8,
                                   captionH - kFrame.captionGap)
                          : g.content.adjusted(kFrame.pad, kFrame.pad, -kFrame.pad, -kFrame.pad);
    g.wrap = body.caption ? cw - 2 * 4 : cw - 2 * kFrame.pad;
  }
  if (!guess) placeMeta(g, metaRow, metaW, r.mine);
  g.height = int(std::ceil(g.bubble.bottom() + kFrame.shadow));
  return g;
}

void paintFace(QPainter& p, const MessageModel& model, const MessageRow& r, const QRectF& tile, double radius,
               double size) {
  QPainterPath path;
  path.addRoundedRect(tile, radius, radius);
  p.setPen(QPen(pal::c(pal::faint), 1));
  p.setBrush(pal::c(kTile));
  p.drawPath(path);
  const QRectF face(tile.center().x() - size / 2, tile.center().y() - size / 2, size, size);
  CharAvatar::paintFitted(p, model.face(r.row.from(), r.charVersion), face);
}

void paintName(QPainter& p, const MessageGeometry& g, const QString& name) {
  if (g.name.isEmpty()) return;
  p.setFont(ui::roundFont(kBubble.namePx, 700));
  p.setPen(pal::c(pal::muted));
  const QString shown =
      QFontMetricsF(p.font()).elidedText(plain_text::oneLine(name), Qt::ElideRight, g.name.width());
  p.drawText(g.name, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

void paintClock(QPainter& p, const QRectF& r) {
  p.setPen(QPen(pal::c(pal::lighter), 1.4));
  p.setBrush(Qt::NoBrush);
  const QRectF c = r.adjusted(1, 1, -1, -1);
  p.drawEllipse(c);
  const QPointF mid = c.center();
  p.drawLine(mid, QPointF(mid.x(), c.top() + 2.5));
  p.drawLine(mid, QPointF(c.right() - 2.5, mid.y()));
}

void paintMeta(QPainter& p, const MessageGeometry& g, const MessageRow& r, qint64 ms, const QTimeZone& zone) {
  if (!g.meta.isEmpty()) {
    p.setFont(metaFont());
    p.setPen(pal::c(pal::muted));
    p.drawText(g.meta, (r.mine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom | Qt::TextSingleLine,
               timeText(ms, zone));
  }
  if (g.mark.isEmpty()) return;
  if (r.status == MsgStatus::failed) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(pal::accent));
    p.drawEllipse(g.mark);
    p.setPen(pal::c(pal::white));
    p.setFont(ui::roundFont(13, 900));
    p.drawText(g.mark, Qt::AlignCenter, QStringLiteral("!"));
  } else if (r.status == MsgStatus::sending) {
    paintClock(p, g.mark);
  } else {
    p.setFont(metaFont(800));
    p.setPen(pal::c(kAmber));
    p.drawText(g.mark, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, QString::number(r.unread));
  }
}

// Each answers the emoji in sight whose pictures are still being made.
QStringList paintMessage(QPainter& p, const MessageModel& model, const MessageRow& r,
                         const MessageGeometry& g) {
  const ChatMsg& m = *r.row.msg;
  const double k = kBubble.radius, s = r.row.first ? kBubble.small : kBubble.radius;
  const QRectF b = g.bubble.adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath path = r.mine ? paper::rounded(b, k, s, k, k) : paper::rounded(b, s, k, k, k);
  p.setPen(r.mine ? Qt::NoPen : QPen(pal::c(kOtherLine), 1));
  p.setBrush(pal::c(r.mine ? kOwnPaper : pal::white));
  p.drawPath(path);
  const QStringList missing = bodyText(m.text, kBubble.textPx, g.wrap).paint(p, g.text.topLeft(), pal::ink);
  if (!r.mine && !g.avatar.isEmpty()) paintFace(p, model, r, g.avatar, kBubble.tileRadius, kBubble.avatar);
  if (!r.mine) paintName(p, g, r.name);
  paintMeta(p, g, r, m.ts, model.zone());
  return missing;
}

QStringList paintItem(QPainter& p, const MessageModel& model, const MessageRow& r, const MessageGeometry& g) {
  const StoredItem& it = *r.row.item;
  const QRectF f = g.bubble;
  p.setPen(Qt::NoPen);
  p.setBrush(pal::c(pal::ink));
  p.drawRoundedRect(f.translated(kFrame.shadow, kFrame.shadow), kFrame.radius, kFrame.radius);
  p.setPen(QPen(pal::c(pal::ink), kFrame.border));
  p.setBrush(pal::c(r.mine ? kOwnPaper : pal::white));
  p.drawRoundedRect(f.adjusted(0.6, 0.6, -0.6, -0.6), kFrame.radius, kFrame.radius);

  p.save();
  QPainterPath clip;
  clip.addRoundedRect(g.content, kFrame.inner, kFrame.inner);
  p.setClipPath(clip);
  if (isVoice(it)) {
    voice_ui::paintRow(p, g.voiceRow(), pal::ink, true, voice_ui::stateOf(it, model.playback()));
  } else if (!it.image.isEmpty()) {
    const QImage img = model.decoded(it.id, int(std::lround(g.content.width())));
    if (img.isNull()) {
      p.fillRect(g.content, pal::c(kPlaceholder));
    } else {
      // Scaled to cover the box, the middle kept.
      const double scale = std::max(g.content.width() / img.width(), g.content.height() / img.height());
      const QSizeF shown(img.width() * scale, img.height() * scale);
      const QRectF target(g.content.center().x() - shown.width() / 2,
                          g.content.center().y() - shown.height() / 2, shown.width(), shown.height());
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(target, img);
    }
  } else {
    p.fillRect(g.content, pal::c(pal::white));
  }
  p.restore();
  QStringList missing;
  if (!g.text.isEmpty()) {
    const ItemBody body = itemBody(it, g.content.width());
    missing = bodyText(body.text, kFrame.textPx, g.wrap).paint(p, g.text.topLeft(), pal::ink);
  }
  if (!r.mine && !g.avatar.isEmpty()) paintFace(p, model, r, g.avatar, kFrame.tileRadius, kFrame.avatar);
  if (!r.mine) paintName(p, g, r.name);
  MessageRow metaRow = r;
  metaRow.status = MsgStatus::none;
  metaRow.unread = 0;
  paintMeta(p, g, metaRow, bounds::msOfSec(it.createdAt), model.zone());
  return missing;
}

void paintDay(QPainter& p, const MessageRow& r, const MessageGeometry& g) {
  p.setPen(QPen(pal::c(pal::faint), 1));
  p.setBrush(pal::c(pal::card));
  p.drawRoundedRect(g.day.adjusted(0.5, 0.5, -0.5, -0.5), g.day.height() / 2, g.day.height() / 2);
  p.setFont(ui::roundFont(kDayPx, 600));
  p.setPen(pal::c(pal::muted));
  p.drawText(g.day, Qt::AlignCenter, chat_screen::dayLineText(r.row.date->date()));
}

}  // namespace

MessageDelegate::MessageDelegate(MessageModel* model, QObject* parent) : RowDelegate(parent), _model(model) {}

MessageDelegate::TextWork MessageDelegate::textWork() {
  TextWork w = work();
  w.emojiPictures = emoji_pictures::counts().arrived;
  return w;
}

MessageGeometry MessageDelegate::geometry(const MessageRow& row, int width, const QTimeZone& zone) {
  if (row.row.msg) return messageGeometry(row, width, zone);
  if (row.row.item) return itemGeometry(row, width, zone);
  MessageGeometry g;
  if (row.row.date) {
    const double w = QFontMetricsF(ui::roundFont(kDayPx, 600))
                         .horizontalAdvance(chat_screen::dayLineText(row.row.date->date())) +
                     28;
    g.day = QRectF(std::round((width - w) / 2), kDayTop, std::ceil(w), kDayH);
    g.height = int(kDayTop + kDayH + kDayBottom);
  }
  return g;
}

int MessageDelegate::estimate(const MessageRow& row, int width, const QTimeZone& zone) {
  if (row.row.msg) return messageGeometry(row, width, zone, guessBody).height;
  if (row.row.item) return itemGeometry(row, width, zone, guessBody).height;
  return row.row.date ? int(kDayTop + kDayH + kDayBottom) : 0;
}

QString MessageDelegate::shownText(const QString& text) {
  // Code points as the relay counts them (a lone surrogate is one), walked no further than the bound.
  qsizetype end = 0;
  for (qsizetype n = 0; end < text.size() && n < kShownChars; ++n)
    end +=
        text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
  if (end == text.size()) return text;
  // Whether the cut falls inside a grapheme depends on the code point after it as well.
  const QString head = text.left(end + 2);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
  graphemes.setPosition(end);
  if (!graphemes.isAtBoundary()) end = std::max<qsizetype>(0, graphemes.toPreviousBoundary());
  return text.left(end) + QStringLiteral("…");
}

QString MessageDelegate::rowKey(const QModelIndex& index) const {
  return _model->rowKey(index.row());
}

int MessageDelegate::rowHeight(const QModelIndex& index, int width) const {
  return _model->height(index.row(), width);
}

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The model keeps the heights: no key to build for each of many rows.
  auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const int width = view ? view->viewport()->width() : option.rect.width();
  return QSize(width, _model->height(index.row(), width));
}

void MessageDelegate::paintRow(QPainter& p, const QModelIndex& index, const QRect& rect, bool) const {
  const MessageRow& r = _model->at(index.row());
  const MessageGeometry g = geometry(r, rect.width(), _model->zone());
  QStringList waits = g.emojiWaits;
  if (r.row.msg)
    waits += paintMessage(p, *_model, r, g);
  else if (r.row.item)
    waits += paintItem(p, *_model, r, g);
  else if (r.row.date)
    paintDay(p, r, g);
  if (!waits.isEmpty()) _model->waitForEmoji(index.row(), waits);
}
