/*
 * Lays out and paints a long history of items as tilted cards on a vertical rail, with month heads
 * between them and an end row. setItems turns the items into rows that point into the kept list,
 * and the list's delegate then asks through hooks for a row's height, paint key and picture.
 * Measuring and painting both go through _lay, which works on a Card of plain values, so a worker
 * thread can run it as well as the feed's own. Finished layouts are cached by id, width and
 * caption, and taps and outlines are worked out from that same cache. Pictures, playback changes
 * and emoji that come later repaint the rows that show them, or have them measured again.
 */
#include "app/ui/memory_feed.h"

#include <QPainter>
#include <QTransform>
#include <cmath>

#include "app/core/launch.h"
#include "app/gfx/text_layout.h"
#include "app/scene/envelope.h"
#include "app/scene/textures.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/history_paint.h"
#include "app/ui/tokens.h"

using history_screen::FeedRow;

namespace {

// Filled by position from the two tables below, so a field added or moved here must be added or
// moved in both.
struct FeedMetrics {
  double rail, monthFont, monthLeft, monthTop, dayFont, insetRight, insetBottom, caption, cardMax;
  double noteFont;
  int noteLines;
  double voiceFont, end, listBottom;
  QMarginsF paperInsets;
};

// The tables are made on first use and stay constant, so the reference holds for good and the
// painting worker may read them too.
const FeedMetrics& metricsOf(bool compact) {
  // Read in field order: rail 40, monthFont 17, monthLeft 14, monthTop 12 and so on; the last
  // group is left, top, right, bottom.
  static const FeedMetrics kCompact{
      40, 17, 14, 12, 9.5, 12, 10, 11.5, 250, 13.5, 5, 13, 12, 4, {14, 12, 12, 14}};
  static const FeedMetrics kNormal{
      52, 20, 18, 18, 10.5, 16, 14, 12.5, 300, 14.5, 7, 13.5, 28, 12, {18, 16, 14, 18}};
  return compact ? kCompact : kNormal;
}

constexpr double kTopGap = 8;      // above a card
constexpr double kCaptionGap = 8;  // between a card and its caption
constexpr double kMinCard = 150;   // a short note's card still looks like a sheet
constexpr QRgb kRail = pal::faint;

// A photo's or drawing's picture area is at most the card's width less its frame, in device pixels.
QSize pictureBox(bool compact, double dpr) {
  // The 16 is a drawing's frame, 8 on either side. A photo's frame takes 20, so its picture fits
  // the same box. Compact at ratio 2 gives (250 - 16) * 2 = 468; rounding up keeps a fractional
  // ratio from asking for too few pixels.
  const int side = int(std::ceil((metricsOf(compact).cardMax - 16) * dpr));
  return QSize(side, side);
}

QString cardLabel(ItemKind kind) {
  return kind == ItemKind::voice ? QStringLiteral("음성 쪽지") : QStringLiteral("쪽지");
}

// The height is passed as a factor of the font size: _estimate counts a note's line as noteFont *
// 1.55.
TextStyle textStyle(double size, int weight, QColor colour, double height = 0) {
  TextStyle s;
  s.size = size;
  s.weight = weight;
  s.colour = colour;
  s.height = height;
  return s;
}

TextOptions lines(double width, int maxLines, Qt::Alignment align = Qt::AlignLeft) {
  TextOptions o;
  o.maxWidth = width;
  o.maxLines = maxLines;
  o.align = align;
  return o;
}

}  // namespace

// One entry as laid out at a width: the card (untilted, in its own coordinates) and where it stands.
struct MemoryFeed::Entry {
  QString id;           // the item's
  double w = 0, h = 0;  // the card
  QRectF header;        // note and voice: the envelope or glyph and the label
  // Half the envelope image's height, since that image is made at twice the size it is drawn.
  double envelopeH = 0;
  TextLayout label;
  emoji_pictures::StyledText text, photoCaption, caption;
  QPointF textAt, photoCaptionAt;
  QRectF voice;    // the voice row
  QRectF picture;  // photo and drawing
  QPointF cardAt;  // the card's top-left in the row
  // In radians, turned about the card's top-left corner.
  double tilt = 0;
  // In the row's coordinates, unlike textAt and photoCaptionAt, which lie on the card and turn
  // with it.
  QPointF captionAt;
  // The whole row's height, already rounded up to a whole pixel.
  double height = 0;

  // A point is turned first and moved second, so the card's top-left corner lands exactly on
  // cardAt whatever the tilt. Painting, outlines and taps share this one mapping.
  QTransform toRow() const {
    QTransform t;
    t.translate(cardAt.x(), cardAt.y());
    t.rotateRadians(tilt);
    return t;
  }
  // Texts without emoji give null and are left out. The pointers are borrowed, so the entry must
  // outlive their use.
  std::vector<const emoji_pictures::Text*> emoji() const {
    std::vector<const emoji_pictures::Text*> out;
    for (const emoji_pictures::StyledText* t : {&text, &photoCaption, &caption})
      if (t->emoji()) out.push_back(t->emoji());
    return out;
  }
};

// One row's content as values: a month head's label, or an entry's item with everything it shows.
struct MemoryFeed::Card {
  FeedRow::Kind kind = FeedRow::Kind::entry;
  QString label;  // the month's, or the entry's day label
  bool compact = false;
  StoredItem item;
  QString caption;
  QImage envelope;  // a note's, as drawn at 26 wide
  QImage picture;   // a photo's or drawing's, null while none
  // Playback as it stood when the card was made; a worker paints from this and does not ask the
  // player.
  VoiceRowState voice;
};

// _voice is read from _source, not from the parameter, which has been moved from by then. This
// relies on _source being declared before _voice.
MemoryFeed::MemoryFeed(std::shared_ptr<HistorySource> source, bool compact, QWidget* parent)
    : CardListView(parent), _source(std::move(source)), _compact(compact), _voice(_source->voice()) {
  _model = new RowsModel<Row>(this);
  _model->repaint = [this](int row) { repaintRow(row); };
  // A row never described was never shown: nothing of it to paint again.
  _model->sameLook = [this](const Row& was, const Row& now) {
    return !was.described || _describe(was).key == _describe(now).key;
  };
  CardDelegate::Hooks hooks;
  hooks.measureKey = [this](int row) { return _measureKey(row); };
  hooks.height = [this](int row, int width) { return _height(row, width); };
  hooks.paintKey = [this](int row) { return _paintKey(row); };
  hooks.paint = [this](QPainter& p, int row, const QRect& rect) { _paint(p, row, rect); };
  hooks.ahead = [this](int row) { return _ahead(row); };
  // The picture box starts at a ratio of 1; paintEvent sets it for the real screen ahead of
  // painting.
  const PaintedList list =
      setUpPaintedList(this, _model, std::move(hooks), _source, pictureBox(compact, 1), true);
  _delegate = list.delegate;
  _pictures = list.pictures;
  setEstimate([this](int row, int width) { return _estimate(row, width); });
  connect(_pictures, &PictureShelf::ready, this, &MemoryFeed::_onPicture);
  _maker = emoji_pictures::Maker::shared();
  connect(_maker.get(), &emoji_pictures::Maker::arrived, this, &MemoryFeed::_onEmoji);
  if (_voice.changes) _voice.changes(this, [this] { _onPlayback(); });
}

// Rows hold plain pointers into _items, so the list, the rows and the lazy id index are replaced
// together here, in that order.
void MemoryFeed::setItems(const QList<ItemView>& items) {
  // Kept until the model holds the new rows, which point into the new list.
  const QList<ItemView> was = std::exchange(_items, items);
  // Read once, so that the month and day cuts and the captions agree on what the present day is.
  _now = _source->localClock().now();
  QList<FeedRow> feed = history_screen::feedRows(_items, _now);
  QList<Row> rows;
  rows.reserve(feed.size());
  for (FeedRow& f : feed) {
    Row r;
    switch (f.kind) {
      case FeedRow::Kind::month:
        // The prefix keeps a month's id apart from the item ids, which share the same index.
        r.id = QStringLiteral("m:") + f.label;
        break;
      case FeedRow::Kind::end:
        r.id = QStringLiteral("end");
        break;
      case FeedRow::Kind::entry:
        // at() does not detach the list. A detaching access would move the items elsewhere and
        // leave the rows' pointers dangling.
        r.view = &_items.at(f.item);
        r.id = r.view->item.id;
        break;
    }
    // A card's height follows its item alone; the caption is one line whatever it says.
    r.measure = r.id;
    // Moved last, since the switch above still reads the kind, label and item index from f.
    r.row = std::move(f);
    rows.append(std::move(r));
  }
  _model->setRows(std::move(rows));
  // The old numbers no longer hold; rowOf builds the index again when next asked.
  _rowOf.clear();
}

// The first call after setItems walks the rows once, and later calls are hash lookups. Month heads
// and the end are indexed as well. If an id came twice, the later row would win.
int MemoryFeed::rowOf(const QString& id) const {
  if (_rowOf.isEmpty() && _model->rowCount() > 0) {
    _rowOf.reserve(_model->rowCount());
    for (int i = 0; i < _model->rowCount(); ++i)
      _rowOf.insert(_model->at(i).id, i);
  }
  return _rowOf.value(id, -1);
}

// Month heads and the end have no view, so they answer with one static empty item and the returned
// reference stays valid. The index is not checked.
const StoredItem& MemoryFeed::item(int i) const {
  static const StoredItem kNone;
  const Row& r = _model->at(i);
  return r.view ? r.view->item : kNone;
}

// Fills the row's mutable fields on the first call and returns at once afterwards, so a caption
// keeps its wording as long as the row lives. It asks the source for names and so belongs on the
// feed's own thread.
const MemoryFeed::Row& MemoryFeed::_describe(const Row& r) const {
  if (r.described) return r;
  r.described = true;
  if (r.row.kind != FeedRow::Kind::entry) {
    r.key = r.id;
    return r;
  }
  const StoredItem& it = r.view->item;
  r.caption = history_screen::feedCaption(
      it, [this](qint64 id) { return _source->nameOf(id); },
      QDateTime::fromSecsSinceEpoch(it.createdAt, _now.timeZone()));
  // The same test as for the dot in _paintRow. It has to be part of the key, or a card would keep
  // its dot after being opened.
  const bool dot = !it.mine() && it.openedAt == 0;
  r.key = it.id + u'|' + r.row.label + u'|' + r.caption + (dot ? QStringLiteral("|new") : QString());
  return r;
}

// ---- layout ----

MemoryFeed::Card MemoryFeed::_card(int row, bool picture) const {
  // Gathers on the feed's thread whatever _lay and _paintRow need, as copies, so that neither has
  // to reach for the model, the picture shelf or the player.
  const Row& r = _described(row);
  Card c;
  c.kind = r.row.kind;
  c.label = r.row.label;
  c.compact = _compact;
  // A month head or the end has no view to read, so it must leave before the item is touched.
  if (c.kind != FeedRow::Kind::entry) return c;
  c.item = r.view->item;
  c.caption = r.caption;
  const StoredItem& it = c.item;
  // Made for measuring too, since _lay takes the header's height from this image.
  if (it.kind == ItemKind::note)
    c.envelope = envelope::envelopeImage(it.env, textures::parsePaper(it.paper, it.kind), 26, 2);
  if (picture && !it.image.isEmpty() && (it.kind == ItemKind::photo || it.kind == ItemKind::drawing))
    c.picture = _pictures->get(it.id);
  if (it.kind == ItemKind::voice)
    c.voice = voice_ui::stateOf(it, _voice.playback ? _voice.playback() : VoicePlayback{});
  return c;
}

// Works from the card and the width alone, so the same input gives the same layout on whichever
// thread it runs.
MemoryFeed::Entry MemoryFeed::_lay(const Card& c, double width) {
  const FeedMetrics& m = metricsOf(c.compact);
  const StoredItem& it = c.item;
  Entry e;
  e.id = it.id;
  // The floor of 120 keeps text measurable in a very narrow list: compact at 150 wide leaves 150 -
  // 40 - 12 = 98, taken as 120. Normal at 400 leaves 332, and the card is then capped at 300.
  const double avail = std::max(120.0, width - m.rail - m.insetRight);
  const double limit = std::min(m.cardMax, avail);
  const QRgb paper = textures::parsePaper(it.paper, it.kind);
  const QColor ink = pal::c(textures::inkFor(paper));
  const QMarginsF in = m.paperInsets;
  if (it.kind == ItemKind::note || it.kind == ItemKind::voice) {
    const bool note = it.kind == ItemKind::note;
    const double inner = limit - in.left() - in.right();
    QColor soft = ink;
    soft.setAlphaF(0.6);
    e.label = TextLayout(cardLabel(it.kind), textStyle(11, 700, soft));
    double headerW = 0, headerH = e.label.height();
    if (note) {
      e.envelopeH = c.envelope.height() / 2.0;
      headerW = 26 + 8 + e.label.width();
      headerH = std::max(headerH, e.envelopeH);
    } else {
      headerW = 14 + 6 + e.label.width();
    }
    e.header = QRectF(in.left(), in.top(), headerW, headerH);
    double y = in.top() + headerH + 8;
    // Grows to the widest part laid out below, so that a short note gets a narrow card.
    double contentW = headerW;
    if (!note) {
      const QSizeF rs = voice_ui::rowSize(c.compact);
      e.voice = QRectF(in.left(), y, rs.width(), rs.height());
      y += rs.height();
      contentW = std::max(contentW, rs.width());
    }
    if (!it.text.isEmpty()) {
      if (!note) y += 8;
      const double size = note ? m.noteFont : m.voiceFont;
      e.text = emoji_pictures::StyledText(it.text, textStyle(size, 400, ink, note ? 1.55 : 1.5),
                                          lines(inner, note ? m.noteLines : 3));
      e.textAt = QPointF(in.left(), y);
      y += e.text.height();
      contentW = std::max(contentW, e.text.longestLine());
    }
    // A header and text 90 wide make 90 + 18 + 14 = 122 on a normal card, raised to 150. The lower
    // bound is itself held to the limit, because std::clamp must not be given a low end above its
    // high end, as a limit of 120 would do.
    e.w = std::clamp(contentW + in.left() + in.right(), std::min(kMinCard, limit), limit);
    e.h = y + in.bottom();
  } else if (it.kind == ItemKind::photo) {
    e.w = limit;
    const double inner = limit - 20;
    // A frame of 10 around a 4:3 picture: a card 300 wide holds one of 280 by 210.
    e.picture = QRectF(10, 10, inner, inner * 3 / 4);
    double y = e.picture.bottom();
    if (!it.text.isEmpty()) {
      y += 8;
      e.photoCaption =
          emoji_pictures::StyledText(it.text, textStyle(13.5, 400, pal::c(history_paint::kCaption), 1.35),
                                     lines(inner, 2, Qt::AlignHCenter));
      e.photoCaptionAt = QPointF(10 + (inner - e.photoCaption.width()) / 2, y);
      y += e.photoCaption.height();
    } else {
      // Without a caption the bottom margin is 18 + 8 = 26, deeper than the frame at the sides.
      y += 18;
    }
    e.h = y + 8;
  } else {
    e.w = limit;
    // A drawing is square: the card is as high as it is wide, with a frame of 8 around the
    // picture.
    e.picture = QRectF(8, 8, limit - 16, limit - 16);
    e.h = limit;
  }
  // Taken from the id, so measuring, painting ahead and tapping agree on the angle without storing
  // it.
  e.tilt = history_screen::feedTilt(it.id);
  // With a negative tilt the right-hand corner rises above cardAt by sin(tilt) * width: about 6 px
  // for -0.02 at 300 wide. That much is added on top, or the corner would be cut off by the row's
  // edge.
  const double lean = std::abs(std::sin(e.tilt)) * e.w;
  const double top = kTopGap + (e.tilt < 0 ? lean : 0);
  e.cardAt = QPointF(m.rail, top);
  // The card as turned: its lowest corner.
  const QRectF turned = e.toRow().mapRect(QRectF(0, 0, e.w, e.h));
  // Set level below the turned card. The indent of 13 leaves room for the unread dot, and the
  // single line keeps the row's height independent of the wording.
  e.caption = emoji_pictures::StyledText(c.caption, textStyle(m.caption, 400, pal::c(pal::muted)),
                                         lines(avail - 13, 1));
  e.captionAt = QPointF(m.rail + 13, turned.bottom() + kCaptionGap);
  // Rounded up, because _height hands it on as an int and a cut fraction would clip the last line.
  e.height = std::ceil(e.captionAt.y() + e.caption.height() + m.insetBottom);
  return e;
}

std::shared_ptr<const MemoryFeed::Entry> MemoryFeed::_entry(int row, double width) const {
  // Measured once, then painted, tapped and hit-tested from the same layout.
  const Row& r = _described(row);
  // The caption is part of the key because it can change while id and width stay the same.
  const QString key = r.id + u'|' + QString::number(width) + u'|' + r.caption;
  if (auto it = _entries.constFind(key); it != _entries.constEnd()) return *it;
  // Room is made by age of insertion; a hit does not renew a layout. Callers hold a shared
  // pointer, so one dropped here stays usable until they let go.
  while (_entries.size() >= kKeptLayouts && !_entryOrder.isEmpty())
    _entries.remove(_entryOrder.takeFirst());
  // _entries and _entryOrder must name the same keys; whoever removes from one removes from the
  // other, as _onEmoji does.
  _entryOrder.append(key);
  return *_entries.insert(key, std::make_shared<const Entry>(_lay(_card(row, false), width)));
}

// Two rows with one key are taken to be equally high. The counter goes in once emoji widths have
// come, for instance "id|n|w1", so that the height found without them is not used again.
QString MemoryFeed::_measureKey(int row) const {
  const Row& r = _model->at(row);
  return r.measure + (_compact ? QStringLiteral("|c") : QStringLiteral("|n")) +
         (r.emojiWidths > 0 ? QStringLiteral("|w") + QString::number(r.emojiWidths) : QString());
}

int MemoryFeed::_height(int row, int width) const {
  const FeedMetrics& m = metricsOf(_compact);
  const Row& r = _model->at(row);
  switch (r.row.kind) {
    case FeedRow::Kind::month:
      // Normal: 18 + 20 * 1.3 + 8 = 52. Compact: 12 + 17 * 1.3 + 8 = 42.1, rounded up to 43.
      return int(std::ceil(m.monthTop + m.monthFont * 1.3 + 8));
    case FeedRow::Kind::end:
      return int(m.end + m.listBottom);
    case FeedRow::Kind::entry:
      return int(_entry(row, width)->height);
  }
  return 0;
}

// Follows _lay's arithmetic without its text layouts. When spacing or insets change there, change
// them here too, or the scroll range will jump as rows are measured.
int MemoryFeed::_estimate(int row, int width) const {
  const Row& r = _model->at(row);
  if (r.row.kind != FeedRow::Kind::entry) return _height(row, width);
  // Near enough without laying out text (taken as three lines); the row is measured as it comes into view.
  const FeedMetrics& m = metricsOf(_compact);
  const StoredItem& it = r.view->item;
  const double limit = std::min(m.cardMax, std::max(120.0, width - m.rail - m.insetRight));
  const QMarginsF in = m.paperInsets;
  double card = limit;
  if (it.kind == ItemKind::photo) {
    // For a photo 300 wide with no text: 10 + 210 + 18 + 8 = 246, just what _lay gives. With text,
    // two caption lines are assumed.
    card = 10 + (limit - 20) * 3 / 4 + (it.text.isEmpty() ? 18 : 8 + 2 * 13.5 * 1.35) + 8;
  } else if (it.kind == ItemKind::note || it.kind == ItemKind::voice) {
    const bool note = it.kind == ItemKind::note;
    // The 16 stands in for the header's height and the 8 is the gap beneath it.
    card = in.top() + 16 + 8 + in.bottom();
    if (!note) card += voice_ui::rowSize(_compact).height() + 8;
    if (!it.text.isEmpty()) card += 3 * (note ? m.noteFont * 1.55 : m.voiceFont * 1.5);
  }
  // The mean lean (within 5 px of the card's own): its own would read every item's id.
  const double lean = history_screen::meanFeedLean() * limit;
  return int(std::ceil(kTopGap + lean + card + kCaptionGap + m.caption * 1.4 + m.insetBottom));
}

// Names whatever can alter the row's look. A painted row is kept as a picture, so anything new
// that _paintRow draws has to find its way into this key, or the old picture stays.
QString MemoryFeed::_paintKey(int row) {
  const Row& r = _described(row);
  QString key = r.key + (_compact ? QStringLiteral("|c") : QStringLiteral("|n"));
  if (r.row.kind != FeedRow::Kind::entry) return key;
  const StoredItem& it = r.view->item;
  if (it.kind == ItemKind::voice) {
    const VoicePlayback now = _voice.playback ? _voice.playback() : VoicePlayback{};
    key += u'|' + voice_ui::stateOf(it, now).key();
  } else if (it.kind == ItemKind::photo || it.kind == ItemKind::drawing) {
    // Asking starts the load of a card coming into view.
    if (!it.image.isEmpty())
      key += _pictures->get(it.id).isNull() ? QStringLiteral("|p0") : QStringLiteral("|p1");
  }
  // The cheap test comes first: counting finished emoji needs the row's layout, which is wasted on
  // plain text.
  if (emoji_pictures::mayHoldEmoji(it.text) || emoji_pictures::mayHoldEmoji(r.caption)) {
    // Painted again as its emoji's pictures come.
    int made = 0;
    const double dpr = viewport()->devicePixelRatioF();
    // The loop runs on bare pointers after the returned shared pointer is gone; the cache's own
    // reference keeps the layout alive meanwhile.
    for (const emoji_pictures::Text* t : _entry(row, viewport()->width())->emoji())
      made += t->made(dpr);
    key += QStringLiteral("|e") + QString::number(made);
  }
  return key;
}

// ---- painting ----

void MemoryFeed::_paint(QPainter& p, int row, const QRect& rect) {
  const Card c = _card(row, true);
  if (c.kind != FeedRow::Kind::entry) {
    _paintRow(p, c, nullptr, rect);
    return;
  }
  // Held for the whole painting, so the layout cannot go while it is in use.
  const std::shared_ptr<const Entry> held = _entry(row, rect.width());
  _paintRow(p, c, held.get(), rect);
}

// Gives the delegate a job to paint the row before it is seen, or an empty one when that would be
// wasted or must not happen off this thread.
CardDelegate::Job MemoryFeed::_ahead(int row) {
  const Row& r = _model->at(row);
  // A card whose picture is still on its way is painted when it comes, not twice.
  if (r.row.kind == FeedRow::Kind::entry) {
    // A picture known to be missing does not hold the card back, since nothing more will come for
    // it.
    const StoredItem& it = r.view->item;
    if (!it.image.isEmpty() && (it.kind == ItemKind::photo || it.kind == ItemKind::drawing) &&
        _pictures->get(it.id).isNull() && !_pictures->missing(it.id))
      return {};
    // Emoji are drawn from pictures this thread keeps: such a card is painted here, as it comes into view.
    if (emoji_pictures::mayHoldEmoji(it.text) || emoji_pictures::mayHoldEmoji(_described(row).caption))
      return {};
  }
  // Values only: the worker lays the row out again and paints it, touching nothing of the feed.
  return [c = _card(row, true)](QPainter& p, const QRect& rect) {
    if (c.kind != FeedRow::Kind::entry) {
      _paintRow(p, c, nullptr, rect);
      return;
    }
    const Entry e = _lay(c, rect.width());
    _paintRow(p, c, &e, rect);
  };
}

// held may be null for a month head or the end, which return before it is read; an entry must
// bring its layout. Drawing starts at the row's own origin, and rect serves for its size.
void MemoryFeed::_paintRow(QPainter& p, const Card& c, const Entry* held, const QRect& rect) {
  const FeedMetrics& m = metricsOf(c.compact);
  if (c.kind == FeedRow::Kind::end) return;
  if (c.kind == FeedRow::Kind::month) {
    const TextLayout head(c.label, [&] {
      TextStyle s = textStyle(m.monthFont, 900, pal::c(pal::ink));
      s.letterSpacing = -0.4;
      return s;
    }());
    head.paint(p, QPointF(m.monthLeft, m.monthTop));
    const double y = m.monthTop + head.height() / 2 + 1;
    p.setPen(QPen(pal::c(pal::faint), 1));
    p.drawLine(QPointF(m.monthLeft + head.width() + 10, y), QPointF(rect.width() - m.insetRight, y));
    return;
  }
  const Entry& e = *held;
  const StoredItem& it = c.item;
  // The rail: one line through every entry.
  const double cx = m.rail / 2;
  // Drawn from the row's top to its bottom, so that neighbouring entries join into one line.
  p.setPen(QPen(pal::c(kRail), 1.5));
  p.drawLine(QPointF(cx, 0), QPointF(cx, rect.height()));
  // The dot and the day's name appear on entries that carry a day label; the others show the bare
  // rail.
  if (!c.label.isEmpty()) {
    p.setPen(QPen(pal::c(pal::card), 2));
    p.setBrush(pal::c(pal::accent));
    p.drawEllipse(QPointF(cx, kTopGap + 6), 5.5, 5.5);
    const TextLayout day(c.label, textStyle(m.dayFont, 700, pal::c(pal::muted)));
    // A patch in the page's colour, 2 px wider than the text on either side, breaks the rail
    // behind the day. It must come after the rail and before the text.
    const QRectF box(cx - day.width() / 2 - 2, kTopGap + 15, day.width() + 4, day.height());
    p.fillRect(box, pal::c(pal::page));
    day.paint(p, QPointF(cx - day.width() / 2, kTopGap + 15));
  }
  p.save();
  // Combined with the painter's present transform, not put in its place, so the row's own offset
  // survives. The restore below keeps the tilt off the caption.
  p.setTransform(e.toRow(), true);
  _paintCard(p, c, e);
  p.restore();
  double x = e.captionAt.x();
  if (!it.mine() && it.openedAt == 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(pal::accent));
    p.drawEllipse(QPointF(x - 7, e.captionAt.y() + e.caption.height() / 2), 3.5, 3.5);
  }
  e.caption.paint(p, QPointF(x, e.captionAt.y()));
}

// Draws in the card's untilted coordinates; the caller has already set the turn.
void MemoryFeed::_paintCard(QPainter& p, const Card& c, const Entry& e) {
  const StoredItem& it = c.item;
  const QRgb paper = textures::parsePaper(it.paper, it.kind);
  const QRgb ink = textures::inkFor(paper);
  const QRectF card(0, 0, e.w, e.h);
  const bool photo = it.kind == ItemKind::photo;
  history_paint::softShadow(p, card, photo ? 3 : 5);
  p.setPen(photo ? Qt::NoPen : QPen(pal::a(ink, 0.35), 0.8));
  p.setBrush(pal::c(photo ? history_paint::kCream : paper));
  p.drawRoundedRect(card, photo ? 3 : 5, photo ? 3 : 5);
  if (it.kind == ItemKind::note || it.kind == ItemKind::voice) {
    double labelX = e.header.left();
    if (it.kind == ItemKind::note) {
      // The envelope is centred in the header, whose height is the larger of envelope and label.
      p.drawImage(
          QRectF(e.header.left(), e.header.top() + (e.header.height() - e.envelopeH) / 2, 26, e.envelopeH),
          c.envelope);
      labelX += 26 + 8;
    } else {
      history_paint::glyph(p, history_paint::Glyph::equaliser,
                           QRectF(e.header.left(), e.header.center().y() - 7, 14, 14), pal::a(ink, 0.6));
      labelX += 14 + 6;
    }
    e.label.paint(p, QPointF(labelX, e.header.center().y() - e.label.height() / 2));
    // A note leaves this rectangle empty, which is how it goes without a voice row.
    if (!e.voice.isEmpty()) voice_ui::paintRow(p, e.voice, ink, c.compact, c.voice);
    e.text.paint(p, e.textAt);
    return;
  }
  // The picture is null until it is loaded; the paint key then turns from "|p0" to "|p1" and the
  // row is drawn anew.
  history_paint::fitted(p, c.picture, e.picture);
  if (photo) e.photoCaption.paint(p, e.photoCaptionAt);
}

// ---- taps, pictures and playback ----

void MemoryFeed::paintEvent(QPaintEvent* event) {
  // Set before the base class paints, since painting asks for pictures at this size. The ratio
  // changes when the window moves to another screen.
  _pictures->setBox(pictureBox(_compact, viewport()->devicePixelRatioF()));
  CardListView::paintEvent(event);
}

QPolygonF MemoryFeed::cardOutline(int i) const {
  if (i < 0 || i >= _model->rowCount() || _model->at(i).row.kind != FeedRow::Kind::entry) return {};
  const QRect vr = visualRect(_model->index(i));
  const std::shared_ptr<const Entry> held = _entry(i, vr.width());
  const Entry& e = *held;
  // Mapped as a polygon, which keeps the four turned corners instead of the box around them.
  return e.toRow().map(QPolygonF(QRectF(0, 0, e.w, e.h))).translated(vr.topLeft());
}

std::optional<QPointF> MemoryFeed::playButtonAt(int i) const {
  if (i < 0 || i >= _model->rowCount() || _model->at(i).row.kind != FeedRow::Kind::entry) return std::nullopt;
  const QRect vr = visualRect(_model->index(i));
  const std::shared_ptr<const Entry> held = _entry(i, vr.width());
  const Entry& e = *held;
  // Cards other than voice cards have an empty voice rectangle and so no button.
  if (e.voice.isEmpty()) return std::nullopt;
  return e.toRow().map(voice_ui::buttonRect(e.voice, _compact).center()) + QPointF(vr.topLeft());
}

// pos is in the row's coordinates. The play button is tried before the card it lies on, so one tap
// cannot both play and open.
void MemoryFeed::tapped(int row, const QPointF& pos) {
  const Row& r = _model->at(row);
  if (r.row.kind != FeedRow::Kind::entry) return;
  // Copied, because a listener may set new items and with them free the list r.view points into.
  const StoredItem item = r.view->item;
  const std::shared_ptr<const Entry> held = _entry(row, visualRect(_model->index(row)).width());
  const Entry& e = *held;
  // The tap is turned back into the card's own coordinates, so the button is hit where it is seen,
  // tilt included.
  const QPointF local = e.toRow().inverted().map(pos);
  if (!e.voice.isEmpty() && voice_ui::hitsButton(e.voice, _compact, local)) {
    if (_voice.play) launch(_voice.play(item), QStringLiteral("[voice] 재생"));
    return;
  }
  // The card and its caption are one target; the rail beside them is not.
  const QRectF turned = e.toRow().mapRect(QRectF(0, 0, e.w, e.h));
  // The box around the turned card joined with the caption. The 12 px to the caption's left take
  // in the unread dot, whose far edge is 10.5 px out, and 4 px of slack go all round.
  const QRectF target = turned
                            .united(QRectF(e.captionAt.x() - 12, e.captionAt.y(), e.caption.width() + 12,
                                           e.caption.height() + 4))
                            .adjusted(-4, -4, 4, 4);
  if (target.contains(pos)) emit itemTapped(item);
}

void MemoryFeed::_onPicture(const QString& id) {
  // Only a card in view is painted again (the others are when they come into it): looked for among those,
  // so that the first picture of a long history does not name every row.
  const int x = viewport()->width() / 2;
  const QModelIndex top = indexAt(QPoint(x, 0));
  if (!top.isValid()) return;
  const QModelIndex bottom = indexAt(QPoint(x, viewport()->height() - 1));
  // No row at the bottom edge means the list ends above it, so the search runs to the last row.
  const int last = bottom.isValid() ? bottom.row() : _model->rowCount() - 1;
  for (int i = top.row(); i <= last; ++i)
    if (_model->at(i).id == id) repaintRow(i);
}

// Starting another voice repaints two rows, the old one and the new; a change within the same
// voice repaints one; stopping leaves an empty id and repaints the old one.
void MemoryFeed::_onPlayback() {
  const QString now = _voice.playback ? _voice.playback().id : QString();
  if (!_playing.isEmpty() && _playing != now)
    if (const int i = rowOf(_playing); i >= 0) repaintRow(i);
  _playing = now;
  if (!now.isEmpty())
    if (const int i = rowOf(now); i >= 0) repaintRow(i);
}

void MemoryFeed::_onEmoji(const QSet<QString>& came) {
  // Widths that came move what follows them: the card is laid out and measured again. Pictures only fill
  // their places.
  QSet<QString> measure, paint;
  // One item may have layouts at several widths, so the cached layouts are gone through and their
  // ids gathered in sets.
  for (const std::shared_ptr<const Entry>& e : std::as_const(_entries))
    for (const emoji_pictures::Text* t : e->emoji())
      if (t->graphemes().intersects(came)) (t->widthsCame() ? measure : paint).insert(e->id);
  if (measure.isEmpty() && paint.isEmpty()) return;
  // Stale layouts go before the rows are announced as changed, or the new measuring would find the
  // old layout under its unchanged key.
  for (auto it = _entries.begin(); it != _entries.end();) {
    if (measure.contains((*it)->id)) {
      _entryOrder.removeOne(it.key());
      it = _entries.erase(it);
    } else {
      ++it;
    }
  }
  for (const QString& id : std::as_const(measure))
    if (const int row = rowOf(id); row >= 0) {
      // Raised before the signal, since the measure key read in answer to it must already differ.
      ++_model->at(row).emojiWidths;
      emit _model->dataChanged(_model->index(row), _model->index(row));
    }
  // An id in both sets has been announced above and needs no second painting.
  for (const QString& id : std::as_const(paint))
    if (!measure.contains(id)) repaintRow(rowOf(id));
}
