/*
 * Shows stored items as cards grouped under heads, in a list that paints its rows itself.
 * setItems() flattens the groups into rows and gives each one strings that tell when a cached
 * painting or height is out of date. layItem() and layHead() work out positions for a given width,
 * and measuring, painting and the paint key all use them, so they cannot drift apart. Pictures and
 * emoji come in later: their signals repaint the rows concerned, and rows whose names may wrap
 * differently are measured again.
 */
#include "app/ui/grouped_view.h"

#include <QPainter>
#include <cmath>

#include "app/core/bidi.h"
#include "app/gfx/text_layout.h"
#include "app/scene/envelope.h"
#include "app/scene/textures.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/history_paint.h"
#include "app/ui/icons.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

using emoji_pictures::StyledText;

namespace {

constexpr QRgb kUnopenedChip = 0xFFE4572E;
constexpr QRgb kPendingChip = 0xFFF28C28;
constexpr double kThumb = 48;
constexpr double kHeadH = 44;
// kMargin lies between the row's edge and the card, kPad between the card's edge and its contents.
// tapped() relies on kMargin as well.
const QMarginsF kMargin{12, 4, 15, 7};
const QMarginsF kPad{12, 12, 12, 11};
constexpr double kGap = 12;
constexpr double kNameGap = 8;
constexpr double kCheck = 12;
constexpr double kEnd = 20;

TextStyle textStyle(double size, int weight, QRgb colour) {
  TextStyle s;
  s.size = size;
  s.weight = weight;
  s.colour = pal::c(colour);
  return s;
}

TextOptions oneLine(double width) {
  TextOptions o;
  // The room left in a narrow head can come out negative, so the width is held at 1 or more.
  o.maxWidth = std::max(1.0, width);
  o.maxLines = 1;
  return o;
}

struct Pill {
  TextLayout label;
  double w = 0, h = 0;
};

Pill pillOf(const QString& text, QRgb colour, double size) {
  Pill p;
  p.label = TextLayout(text, textStyle(size, 700, colour));
  // Room for 8 px on each side of the label and 3 px above and below; the painting code offsets
  // the label by the same 8 and 3.
  p.w = p.label.width() + 16;
  p.h = p.label.height() + 6;
  return p;
}

// A row card's parts at a width. Its texts are from outside: their emoji are drawn from pictures.
struct ItemLayout {
  QRectF face, thumb;
  Pill pill;
  StyledText title, line, place;
  struct Placed {
    StyledText text;
    QPointF at;
    bool read = false;
  };
  std::vector<Placed> names;
  double titleY = 0, lineY = 0, placeY = 0, height = 0;

  // Adds up the made() counts of all the card's texts. _paintKey() puts the sum in the key, so the
  // row is painted afresh when it changes.
  int made(double dpr) const {
    int n = title.made(dpr) + line.made(dpr) + place.made(dpr);
    for (const Placed& p : names)
      n += p.text.made(dpr);
    return n;
  }
};

// One line's height in a style, whatever it holds.
double lineHeight(double size, int weight) {
  static QHash<QPair<int, int>, double> heights;
  // Sizes are keyed in tenths, so 11.5 becomes 115 and stays apart from 11 and 12.
  const QPair<int, int> key(int(std::lround(size * 10)), weight);
  auto it = heights.constFind(key);
  if (it == heights.constEnd())
    it = heights.insert(key, TextLayout(QStringLiteral("가"), textStyle(size, weight, 0)).height());
  return *it;
}

}  // namespace

GroupedView::GroupedView(std::shared_ptr<HistorySource> source, QWidget* parent)
    : CardListView(parent), _source(std::move(source)) {
  _model = new RowsModel<Row>(this);
  _model->repaint = [this](int row) { repaintRow(row); };
  CardDelegate::Hooks hooks;
  // The counter goes up when emoji pictures may have changed the widths of names. Adding it to the
  // key makes the cached height stale although the texts are the same.
  hooks.measureKey = [this](int row) {
    const Row& r = _model->at(row);
    return r.emojiWidths > 0 ? r.measure + QStringLiteral("|w") + QString::number(r.emojiWidths) : r.measure;
  };
  hooks.height = [this](int row, int width) { return _height(row, width); };
  hooks.paintKey = [this](int row) { return _paintKey(row); };
  hooks.paint = [this](QPainter& p, int row, const QRect& rect) { _paint(p, row, rect); };
  // Thumbnails read the store themselves, apart from the feed's shared cache.
  const PaintedList list = setUpPaintedList(this, _model, std::move(hooks), _source, QSize(160, 160), false);
  _delegate = list.delegate;
  _pictures = list.pictures;
  connect(_pictures, &PictureShelf::ready, this, [this](const QString& id) {
    // The row may have left the list while its picture was loading, in which case there is nothing
    // to repaint.
    if (const int i = rowOf(id); i >= 0) repaintRow(i);
  });
  setEstimate([this](int row, int width) { return _estimate(row, width); });
  _maker = emoji_pictures::Maker::shared();
  connect(_maker.get(), &emoji_pictures::Maker::arrived, this, &GroupedView::_onEmoji);
}

void GroupedView::setItems(const QList<ItemView>& items) {
  const qint64 me = _source->me();
  const auto nameOf = [this](qint64 id) { return _source->nameOf(id); };
  const LocalClock clock = _source->localClock();
  const auto outboxFor = [this](qint64 person, qint64 room) { return _source->outboxFor(person, room); };
  QList<Row> rows;
  for (const history_screen::ItemGroup& g : history_screen::groupItems(items, me)) {
    Row h;
    h.head = true;
    QStringList ids;
    for (qint64 p : g.people)
      ids << QString::number(p);
    // The prefix keeps received and other groups with the same people and room apart: people 12
    // and 15 in room 7 give "g:12,15:7" or "s:12,15:7".
    h.id = (g.incoming ? QStringLiteral("g:") : QStringLiteral("s:")) + ids.join(u',') + u':' +
           QString::number(g.room);
    h.title = history_screen::groupTitle(g, nameOf);
    // Unopened items take precedence. An incoming group without them still goes on to the pending
    // count, and with neither the chip stays empty and takes no room.
    if (g.incoming && g.unopened > 0) {
      h.chip = QStringLiteral("안 편 것 ") + QString::number(g.unopened);
      h.chipColour = kUnopenedChip;
    } else if (const int pending = g.pending(outboxFor); pending > 0) {
      h.chip = QString::number(pending) + QStringLiteral("통 전달 대기");
      h.chipColour = kPendingChip;
    }
    h.time = widgets::relTime(g.latest, clock);
    h.key = h.id + u'|' + h.title + u'|' + h.chip + u'|' + h.time;
    // Heads have a fixed height, so the id alone is enough here.
    h.measure = h.id;
    h.emoji = emoji_pictures::mayHoldEmoji(h.title);
    rows.append(h);
    for (const ItemView& v : g.items) {
      const StoredItem& it = v.item;
      Row r;
      r.id = it.id;
      r.view = v;
      r.title = history_screen::rowTitle(it, nameOf);
      QString key = it.id + u'|' + r.title + u'|' + QString::number(int(v.status)) + u'|' + v.statusLabel();
      // Names are listed only on one's own items with two or more recipients. Whether each has
      // opened it goes into the key as + or -, because that changes the colour, weight and check
      // mark but not the text.
      if (it.mine() && it.tos.size() >= 2)
        for (qint64 to : it.tos) {
          r.names.append({bidi::name(nameOf(to)), it.openedBy.contains(to)});
          key += u'|' + r.names.last().text + (r.names.last().read ? u'+' : u'-');
        }
      // The text gets a single line on the card, so line breaks become spaces.
      r.line = QString(it.text).replace(u'\n', u' ').replace(u'\r', u' ');
      r.place = (it.roomName.isEmpty() ? QString() : bidi::name(it.roomName) + QStringLiteral(" · ")) +
                widgets::relTime(it.createdAt, clock);
      // "|new" follows the same condition as the highlighted face in _paintItem(), so opening an
      // item changes the key and repaints the card.
      r.key = key + u'|' + r.place + (it.mine() || it.openedAt ? QString() : QStringLiteral("|new"));
      r.emoji = emoji_pictures::mayHoldEmoji(r.key + r.line);
      // The names wrap; the other lines are one each.
      r.measure = it.id + u'|' + _namesText(r.names) +
                  (r.line.isEmpty() ? QStringLiteral("|0") : QStringLiteral("|1"));
      rows.append(std::move(r));
    }
  }
  if (!rows.isEmpty()) {
    Row end;
    end.id = end.key = end.measure = QStringLiteral("end");
    // Marked as a head so that taps ignore it; code that treats heads specially has to test spacer
    // first.
    end.head = true;
    end.spacer = true;
    rows.append(end);
  }
  _model->setRows(std::move(rows));
  // Rebuilt after the rows are replaced, as old indexes would point at other items.
  _rowOf.clear();
  _rowOf.reserve(_model->rowCount());
  for (int i = 0; i < _model->rowCount(); ++i)
    _rowOf.insert(_model->at(i).id, i);
}

QString GroupedView::_namesText(const QList<Name>& names) {
  QStringList out;
  for (const Name& n : names)
    out << n.text + (n.read ? QStringLiteral("✓") : QString());
  return out.join(u' ');
}

QStringList GroupedView::texts(int i) const {
  const Row& r = _model->at(i);
  if (r.head) return {r.title, r.chip, r.time};
  return {r.title, _namesText(r.names), r.line, r.place, r.view.statusLabel()};
}

// ---- layout ----

static ItemLayout layItem(const ItemView& v, const QString& title, const QList<QPair<QString, bool>>& names,
                          const QString& line, const QString& place, double width) {
  ItemLayout l;
  l.face = QRectF(kMargin.left(), kMargin.top(), width - kMargin.left() - kMargin.right(), 0);
  l.pill = pillOf(v.statusLabel(), history_screen::statusColour(v.status), 11);
  const double colX = l.face.left() + kPad.left() + kThumb + kGap;
  // The column ends 8 px before the status pill. At 360 px the card spans 12 to 345 and the column
  // starts at 84, so a 60 px pill leaves 345 - 12 - 60 - 8 - 84 = 181. The floor of 40 keeps some
  // text in a very narrow view.
  const double colW = std::max(40.0, l.face.right() - kPad.right() - l.pill.w - 8 - colX);
  double y = l.face.top() + kPad.top();
  l.title = StyledText(title, textStyle(14, 700, pal::ink), oneLine(colW));
  l.titleY = y;
  y += l.title.height() + 2;
  if (!names.isEmpty()) {
    double x = 0;
    double lineH = 0;
    for (const auto& [name, read] : names) {
      ItemLayout::Placed n;
      n.read = read;
      n.text =
          StyledText(name, textStyle(12, read ? 700 : 400, read ? pal::online : pal::muted), oneLine(colW));
      const double w = n.text.width() + (read ? 2 + kCheck : 0);
      // In a 181 px column, names of 80 start at 0 and 88; the third would run from 176 to 256 and
      // wraps. The test for x > 0 keeps an overlong first name from leaving an empty line above
      // it.
      if (x > 0 && x + w > colW) {
        x = 0;
        y += lineH + 2;
      }
      n.at = QPointF(colX + x, y);
      lineH = std::max(lineH, n.text.height());
      x += w + kNameGap;
      l.names.push_back(std::move(n));
    }
    y += lineH + 2;
  }
  if (!line.isEmpty()) {
    l.line = StyledText(line, textStyle(13, 400, pal::muted), oneLine(colW));
    l.lineY = y;
    y += l.line.height() + 2;
  }
  l.place = StyledText(place, textStyle(11.5, 400, pal::lighter), oneLine(colW));
  l.placeY = y;
  y += l.place.height();
  // The card is never shorter than its thumbnail needs, which makes the least row height 4 + 12 +
  // 48 + 11 + 7 = 82.
  const double bottom = std::max(y, l.face.top() + kPad.top() + kThumb) + kPad.bottom();
  l.face.setBottom(bottom);
  l.thumb = QRectF(l.face.left() + kPad.left(), l.face.top() + kPad.top(), kThumb, kThumb);
  l.height = std::ceil(bottom + kMargin.bottom());
  return l;
}

// A head's parts at a width.
struct HeadLayout {
  TextLayout time;
  std::optional<Pill> chip;
  StyledText title;
};

static HeadLayout layHead(const QString& title, const QString& chip, QRgb chipColour, const QString& time,
                          double width) {
  HeadLayout h;
  h.time = TextLayout(time, textStyle(11.5, 400, pal::lighter));
  if (!chip.isEmpty()) h.chip = pillOf(chip, chipColour, 11);
  // The title gets what the other parts leave: at 360 px, with a time of 50 and a chip of 70, that
  // is 360 - 32 - 50 - 10 - 78 = 190.
  const double room = width - 32 - h.time.width() - 10 - (h.chip ? h.chip->w + 8 : 0);
  h.title = StyledText(title, textStyle(14.5, 800, pal::ink), oneLine(room));
  return h;
}

static QList<QPair<QString, bool>> pairs(const auto& names) {
  QList<QPair<QString, bool>> out;
  for (const auto& n : names)
    out.append({n.text, n.read});
  return out;
}

int GroupedView::_height(int row, int width) const {
  const Row& r = _model->at(row);
  if (r.spacer) return int(kEnd);
  if (r.head) return int(kHeadH);
  return int(layItem(r.view, r.title, pairs(r.names), r.line, r.place, width).height);
}

int GroupedView::_estimate(int row, int width) const {
  const Row& r = _model->at(row);
  // Wrapped names need their real widths, so these rows are laid out in full, while spacers and
  // heads return constants.
  if (r.spacer || r.head || !r.names.isEmpty()) return _height(row, width);
  // Its lines are one each: as tall as the styles' lines, whatever they say.
  double y = kMargin.top() + kPad.top() + lineHeight(14, 700) + 2;
  if (!r.line.isEmpty()) y += lineHeight(13, 400) + 2;
  y += lineHeight(11.5, 400);
  const double bottom = std::max(y, kMargin.top() + kPad.top() + kThumb) + kPad.bottom();
  return int(std::ceil(bottom + kMargin.bottom()));
}

QString GroupedView::_paintKey(int row) const {
  const Row& r = _model->at(row);
  QString key = r.key;
  // Voice and note thumbnails do not use the picture shelf. For the rest, the suffix changes when
  // the picture arrives, so a card painted without it is not reused.
  if (!r.head && !r.view.item.image.isEmpty() && r.view.item.kind != ItemKind::voice &&
      r.view.item.kind != ItemKind::note)
    key += _pictures->get(r.view.item.id).isNull() ? QStringLiteral("|p0") : QStringLiteral("|p1");
  // Counting made pictures takes a full layout, so rows whose texts cannot hold emoji skip it.
  if (r.emoji && !r.spacer) {
    // Painted again as its emoji's pictures come.
    const int width = viewport()->width();
    const double dpr = viewport()->devicePixelRatioF();
    const int made = r.head ? layHead(r.title, r.chip, r.chipColour, r.time, width).title.made(dpr)
                            : layItem(r.view, r.title, pairs(r.names), r.line, r.place, width).made(dpr);
    key += QStringLiteral("|e") + QString::number(made);
  }
  return key;
}

void GroupedView::_onEmoji(const QSet<QString>& /*came*/) {
  // Only rows in view are painted again, and measured again where widths came; the others are as they
  // come into view.
  const int x = viewport()->width() / 2;
  const QModelIndex top = indexAt(QPoint(x, 0));
  if (!top.isValid()) return;
  const QModelIndex bottom = indexAt(QPoint(x, viewport()->height() - 1));
  // No row at the bottom edge means that the list ends above it, so the range runs to the last
  // row.
  const int last = bottom.isValid() ? bottom.row() : _model->rowCount() - 1;
  for (int i = top.row(); i <= last; ++i) {
    const Row& r = _model->at(i);
    if (!r.emoji) continue;
    if (!r.names.isEmpty()) {
      // Names wrap on their widths.
      ++r.emojiWidths;
      emit _model->dataChanged(_model->index(i), _model->index(i));
    } else {
      repaintRow(i);
    }
  }
}

// ---- painting ----

void GroupedView::_paint(QPainter& p, int row, const QRect& rect) {
  // The painting methods take only the size from rect and draw from 0, 0, so the painter must
  // arrive with its origin at the row's corner.
  const Row& r = _model->at(row);
  if (r.spacer) return;
  if (r.head)
    _paintHead(p, r, rect);
  else
    _paintItem(p, r, rect);
}

void GroupedView::_paintHead(QPainter& p, const Row& r, const QRect& rect) {
  const double left = 16, right = rect.width() - 16;
  const HeadLayout h = layHead(r.title, r.chip, r.chipColour, r.time, rect.width());
  const TextLayout& time = h.time;
  const std::optional<Pill>& chip = h.chip;
  const StyledText& title = h.title;
  const double mid = rect.height() / 2.0 + 4;
  title.paint(p, QPointF(left, mid - title.height() / 2));
  if (chip) {
    const QRectF box(left + title.width() + 8, mid - chip->h / 2, chip->w, chip->h);
    history_paint::pill(p, box, r.chipColour, 1.1);
    chip->label.paint(p, QPointF(box.left() + 8, box.top() + 3));
  }
  time.paint(p, QPointF(right - time.width(), mid - time.height() / 2));
}

void GroupedView::_paintItem(QPainter& p, const Row& r, const QRect& rect) {
  const StoredItem& it = r.view.item;
  const ItemLayout l = layItem(r.view, r.title, pairs(r.names), r.line, r.place, rect.width());
  const auto& m = metrics::paperCard;
  const double s = m.shadow;
  // The face gives up the shadow's depth at the right and bottom, so face and shadow together fill
  // the rectangle from the layout.
  const QRectF face = l.face.adjusted(0, 0, -s, -s);
  const bool fresh = !it.mine() && it.openedAt == 0;
  paper::paintFace(p, paper::rounded(face, m.rTopLeft, m.rTopRight, m.rBottomLeft, m.rBottomRight),
                   fresh ? pal::highlight : pal::card, s);
  _paintThumb(p, it, l.thumb);
  const double colX = l.thumb.right() + kGap;
  l.title.paint(p, QPointF(colX, l.titleY));
  for (const auto& n : l.names) {
    n.text.paint(p, n.at);
    // The mark sits 2 px after the name, in the 2 + kCheck that layItem() added to the width of a
    // read name.
    if (n.read)
      icons::paint(
          p, Icon::check,
          QRectF(n.at.x() + n.text.width() + 2, n.at.y() + (n.text.height() - kCheck) / 2, kCheck, kCheck),
          pal::c(pal::online));
  }
  if (!r.line.isEmpty()) l.line.paint(p, QPointF(colX, l.lineY));
  l.place.paint(p, QPointF(colX, l.placeY));
  const QRgb colour = history_screen::statusColour(r.view.status);
  // Drawn 4 px nearer the edge than the place layItem() reserved, measured from the face without
  // its shadow.
  const QRectF pill(face.right() - kPad.right() + 4 - l.pill.w, face.top() + kPad.top(), l.pill.w, l.pill.h);
  history_paint::pill(p, pill, colour, 1.2);
  l.pill.label.paint(p, QPointF(pill.left() + 8, pill.top() + 3));
}

void GroupedView::_paintThumb(QPainter& p, const StoredItem& it, const QRectF& box) {
  const QRgb paper = textures::parsePaper(it.paper, it.kind);
  const double tilt = history_screen::thumbTilt(it.id);
  // A voice item is a round disc and is not tilted, so it is finished before the painter is saved
  // and turned.
  if (it.kind == ItemKind::voice) {
    p.setPen(QPen(pal::c(pal::ink), 1.4));
    p.setBrush(pal::c(paper));
    p.drawEllipse(box.adjusted(2, 2, -2, -2));
    history_paint::glyph(p, history_paint::Glyph::mic, box.adjusted(13, 13, -13, -13),
                         pal::c(textures::inkFor(paper)));
    return;
  }
  p.save();
  // Moves the origin to the box's centre, turns, and moves back, so the drawing below can use
  // plain box coordinates. Each way out from here has to restore the painter.
  p.translate(box.center());
  p.rotate(tilt * 180 / M_PI);
  p.translate(-box.center());
  if (it.kind == ItemKind::note) {
    // Rendered at two pixels per logical pixel, so half the image height is the height to draw;
    // the envelope is then centred vertically in the box.
    const QImage env = envelope::envelopeImage(it.env, paper, kThumb, 2);
    const double h = env.height() / 2.0;
    p.drawImage(QRectF(box.left(), box.center().y() - h / 2, kThumb, h), env);
    p.restore();
    return;
  }
  const bool photo = it.kind == ItemKind::photo;
  p.setPen(QPen(pal::c(pal::ink), 1.2));
  p.setBrush(pal::c(photo ? history_paint::kCream : paper));
  p.drawRoundedRect(box, 4, 4);
  // A photo keeps a wider border at the bottom, like an instant print: its picture area in the 48
  // px box is 40 x 34, against 44 x 44 for other kinds.
  const QRectF inner = photo ? box.adjusted(4, 4, -4, -10) : box.adjusted(2, 2, -2, -2);
  if (it.image.isEmpty()) {
    history_paint::glyph(p, history_paint::Glyph::image, inner.adjusted(6, 4, -6, -4),
                         pal::c(history_paint::kPink));
  } else {
    history_paint::covered(p, _pictures->get(it.id), inner);
  }
  p.restore();
}

void GroupedView::tapped(int row, const QPointF& pos) {
  const Row& r = _model->at(row);
  if (r.head) return;
  // The same card rectangle as in layItem(), in row coordinates, with its height taken from the
  // row: an 82 px row has a 71 px card. Taps in the margin around it do nothing.
  const QRectF face(kMargin.left(), kMargin.top(), viewport()->width() - kMargin.left() - kMargin.right(),
                    visualRect(_model->index(row)).height() - kMargin.top() - kMargin.bottom());
  if (face.contains(pos)) emit itemTapped(r.view.item);
}
