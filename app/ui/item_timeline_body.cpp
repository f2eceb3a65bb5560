/*
 * Shows a history source as one of two lists, under a row of chips that changes what is read. The
 * state is _mode, _sent and _person: a chip's tap changes one of them and calls refresh(), which
 * reads the source again and derives the chips, the caption and the visible list from that state.
 * Change notices from the source end in the same refresh(), through a queued call. A tap on an
 * item in either list goes to _open, which emits a signal and starts the detail view.
 */
#include "app/ui/item_timeline_body.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/ui/grouped_view.h"
#include "app/ui/history_rows.h"
#include "app/ui/item_detail.h"
#include "app/ui/memory_feed.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

using history_paint::Glyph;

namespace {

// A chip is 30 high and the row's layout adds 5 above and 5 below, which makes 40.
constexpr double kChipRowH = 40;

// The thin line between groups of chips.
class ChipSeparator : public QWidget {
 public:
  explicit ChipSeparator(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(17, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(pal::c(pal::faint), 1));
    // The middle of the 17 wide widget, so a pen of width 1 covers the single column from 8 to 9,
    // with 8 free on both sides.
    p.drawLine(QPointF(8.5, 0), QPointF(8.5, 20));
  }
};

}  // namespace

// ---- HistoryChip ----

HistoryChip::HistoryChip(const QString& label, bool mode, std::optional<Glyph> glyph, QWidget* parent)
    : QAbstractButton(parent), _mode(mode), _glyph(glyph) {
  // The label is kept as the button's own text, which sizeHint measures, paintEvent draws and
  // ItemTimelineBody::chip compares.
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HistoryChip::setChosen(bool chosen) {
  // _setChips calls this for every chip on each refresh, so an unchanged state must not cost a
  // repaint.
  if (_chosen == chosen) return;
  _chosen = chosen;
  update();
}

QFont HistoryChip::_font() const {
  return ui::roundFont(_mode ? 13 : 12.5, _mode || _chosen ? 700 : 500);
}

QSize HistoryChip::sizeHint() const {
  // Measured in the bold weight even while the chip is drawn lighter, so choosing a filter chip
  // neither changes its width nor shifts its neighbours.
  const QFontMetricsF fm(ui::roundFont(_mode ? 13 : 12.5, 700));
  const double icon = _glyph ? 15 + 5 : 0;
  // The 24 is padding, 12 on each side. A label 40.3 wide with a glyph gives 40.3 + 20 + 24 =
  // 84.3, cut up to 85; paintEvent then starts the text at 32 and leaves it 85 - 32 - 10 = 43.
  return QSize(int(std::ceil(fm.horizontalAdvance(text()) + icon + 24)), 30);
}

void HistoryChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn one pixel inside the widget, since half of the outline, up to 0.7, falls outside the
  // rectangle and would be cut off.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double rad = r.height() / 2;
  QRgb text = pal::ink;
  if (_mode) {
    p.setPen(QPen(pal::c(pal::ink), 1.4));
    p.setBrush(pal::c(_chosen ? history_paint::kAmber : pal::card));
  } else if (_chosen) {
    p.setPen(QPen(pal::c(pal::ink), 1.3));
    p.setBrush(pal::c(pal::highlight));
  } else {
    p.setPen(QPen(pal::c(pal::faint), 1.2));
    p.setBrush(Qt::NoBrush);
    text = pal::muted;
  }
  p.drawRoundedRect(r, rad, rad);
  double x = 12;
  if (_glyph) {
    history_paint::glyph(p, *_glyph, QRectF(x, r.center().y() - 7.5, 15, 15), pal::c(pal::ink));
    x += 20;
  }
  p.setFont(_font());
  p.setPen(pal::c(text));
  p.drawText(QRectF(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             this->text());
}

// ---- ItemTimelineBody ----

struct ItemTimelineBody::ChipSpec {
  QString label;
  bool mode = false;
  std::optional<Glyph> glyph;
  bool chosen = false;
  // Stays empty for a separator; _setChips connects it for chips only.
  std::function<void()> tap;
  // When true, the other fields are not read and a ChipSeparator is made instead of a chip.
  bool separator = false;
};

ItemTimelineBody::ItemTimelineBody(std::shared_ptr<HistorySource> source, bool compact, QWidget* parent)
    : QWidget(parent), _source(std::move(source)), _compact(compact) {
  const int side = compact ? 10 : 14;
  QPalette page = palette();
  page.setColor(QPalette::Window, pal::c(pal::page));
  setPalette(page);
  setAutoFillBackground(true);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  _chipScroll = new QScrollArea(this);
  _chipScroll->setFrameShape(QFrame::NoFrame);
  _chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar is out of sight but still holds the scroll offset, which _setChips reads and writes
  // back.
  _chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _chipScroll->setWidgetResizable(true);
  _chipScroll->setFixedHeight(int(kChipRowH));
  _chipScroll->viewport()->setPalette(page);
  _chipScroll->viewport()->setAutoFillBackground(true);
  _chipRow = new QWidget;
  _chipRow->setPalette(page);
  _chipRow->setAutoFillBackground(true);
  _chipBox = new QHBoxLayout(_chipRow);
  _chipBox->setContentsMargins(side, 5, side, 5);
  _chipBox->setSpacing(6);
  _chipScroll->setWidget(_chipRow);
  box->addWidget(_chipScroll);
  TextStyle cs;
  cs.size = compact ? 12 : 13;
  cs.weight = 700;
  cs.colour = pal::c(pal::muted);
  _caption = new WrapLabel({}, cs, this);
  _caption->setMaxLines(1);
  _caption->setContentsMargins(side, 2, side, 6);
  _caption->hide();
  box->addWidget(_caption);
  _stack = new QStackedWidget(this);
  _empty = new EmptyNote({}, _stack);
  _feed = new MemoryFeed(_source, compact, _stack);
  _grouped = new GroupedView(_source, _stack);
  _stack->addWidget(_empty);
  _stack->addWidget(_feed);
  _stack->addWidget(_grouped);
  box->addWidget(_stack, 1);
  connect(_feed, &MemoryFeed::itemTapped, this, &ItemTimelineBody::_open);
  connect(_grouped, &GroupedView::itemTapped, this, &ItemTimelineBody::_open);
  // Several notices in one turn of the loop read the lists once.
  if (auto changes = _source->changes())
    changes(this, [this] {
      // The first notice queues the call and those that follow return here until it has run: three
      // notices in a row give one refresh.
      if (_refreshQueued) return;
      _refreshQueued = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            // Cleared before the reading, so that a notice arriving during refresh() queues
            // another one and is not lost.
            _refreshQueued = false;
            refresh();
          },
          Qt::QueuedConnection);
    });
  // Fills the chips and lists once at the start, without waiting for a notice.
  refresh();
}

void ItemTimelineBody::refresh() {
  const qint64 me = _source->me();
  const bool timeline = _mode == ViewMode::timeline;
  QList<ItemView> list =
      timeline ? _source->items(kFeedLimit, std::nullopt) : _source->items(kGroupedLimit, _sent);
  // Counted before the list is narrowed to one person; counting afterwards would take the other
  // people's chips away as soon as one was chosen.
  const QList<history_screen::PersonCount> people = history_screen::peopleCounts(list, me);
  // The chosen person may be missing from the new list, for instance after a switch from received
  // to sent. The filter then falls back to 0, everyone, instead of leaving an empty list with no
  // chip to explain it.
  if (_person != 0 &&
      std::none_of(people.begin(), people.end(), [this](const auto& pc) { return pc.id == _person; }))
    _person = 0;
  list = history_screen::onlyWith(list, me, _person);

  QList<ChipSpec> specs;
  auto rebuildWith = [this](std::function<void()> change) {
    // The returned function owns a copy of change, because it runs on a later tap, long after this
    // call has ended.
    return [this, change] {
      change();
      refresh();
    };
  };
  specs.append({QStringLiteral("추억"), true, Glyph::sparkle, timeline,
                rebuildWith([this] { _mode = ViewMode::timeline; })});
  specs.append({QStringLiteral("대화별"), true, Glyph::bubbles, !timeline,
                rebuildWith([this] { _mode = ViewMode::grouped; })});
  if (!timeline) {
    specs.append({{}, false, {}, false, {}, true});
    specs.append({QStringLiteral("받은 것"), false, {}, !_sent, rebuildWith([this] { _sent = false; })});
    specs.append({QStringLiteral("보낸 것"), false, {}, _sent, rebuildWith([this] { _sent = true; })});
  }
  // With fewer than two people there is nothing to choose between, so the separator and the person
  // chips are left out.
  if (people.size() >= 2) {
    specs.append({{}, false, {}, false, {}, true});
    specs.append({QStringLiteral("모두"), false, {}, _person == 0, rebuildWith([this] { _person = 0; })});
    for (const history_screen::PersonCount& pc : people) {
      const qint64 id = pc.id;
      const QString name = _source->nameOf(id);
      // A count of 3 is added to the name after a space, and a count of 0 leaves the name alone.
      // Tapping the person already chosen sets _person back to 0.
      specs.append({pc.count >= 1 ? bidi::name(name) + u' ' + QString::number(pc.count) : name,
                    false,
                    {},
                    _person == id,
                    rebuildWith([this, id] { _person = _person == id ? 0 : id; })});
    }
  }
  _setChips(specs);

  // The number shown is the size of the narrowed list, so it counts only items within the
  // kFeedLimit that were read.
  if (timeline && _person != 0) {
    _caption->setText(bidi::name(_source->nameOf(_person)) + QStringLiteral(" 와의 추억 · ") +
                      QString::number(list.size()) + QStringLiteral("장"));
    _caption->show();
  } else {
    _caption->hide();
  }

  if (list.isEmpty()) {
    _empty->setText(
        timeline ? QStringLiteral("아직 주고받은 게 없어요")
                 : (_sent ? QStringLiteral("아직 보낸 게 없어요") : QStringLiteral("아직 받은 게 없어요")));
    _stack->setCurrentWidget(_empty);
    // A list out of sight holds nothing, so that coming back measures it afresh.
    _feed->setItems({});
    _grouped->setItems({});
  } else if (timeline) {
    _feed->setItems(list);
    _grouped->setItems({});
    _stack->setCurrentWidget(_feed);
  } else {
    _grouped->setItems(list);
    _feed->setItems({});
    _stack->setCurrentWidget(_grouped);
  }
}

// Makes new widgets only when the labels or separators differ from the last call. Otherwise the
// chips stay, keyboard focus included, and only their chosen state and tap are renewed.
void ItemTimelineBody::_setChips(const QList<ChipSpec>& specs) {
  QString sig;
  for (const ChipSpec& s : specs)
    sig += (s.separator ? QStringLiteral("|") : s.label) + u'\n';
  QList<HistoryChip*> shown = chips();
  if (sig != _chipSig) {
    _chipSig = sig;
    // Taken before the row is emptied, so that the rebuilt row can be put back at the same offset.
    const int scrollX = _chipScroll->horizontalScrollBar()->value();
    while (QLayoutItem* item = _chipBox->takeAt(0)) {
      // takeAt hands over the layout item but not its widget, so both are disposed of here; the
      // widget goes later, from the event loop, as it may still be handling an event.
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    shown.clear();
    for (const ChipSpec& s : specs) {
      if (s.separator) {
        _chipBox->addWidget(new ChipSeparator(_chipRow));
        continue;
      }
      auto* chip = new HistoryChip(s.label, s.mode, s.glyph, _chipRow);
      _chipBox->addWidget(chip);
      shown.append(chip);
    }
    _chipBox->addStretch(1);
    _chipScroll->horizontalScrollBar()->setValue(scrollX);
  }
  // Counts chips, not specs: with a separator as the third spec, the fourth spec belongs to
  // shown[2].
  int i = 0;
  for (const ChipSpec& s : specs) {
    if (s.separator) continue;
    HistoryChip* chip = shown.value(i++);
    if (!chip) continue;
    chip->setChosen(s.chosen);
    // Without this a chip that was kept would collect one connection per refresh, and a single
    // click would run all the old taps too.
    chip->disconnect(this);
    // Queued: a tap rebuilds the row it came from.
    connect(chip, &QAbstractButton::clicked, this, s.tap, Qt::QueuedConnection);
  }
}

QList<HistoryChip*> ItemTimelineBody::chips() const {
  QList<HistoryChip*> out;
  // The cast gives null for separators and for the closing stretch, which has no widget, so only
  // chips remain, in the order shown.
  for (int i = 0; i < _chipBox->count(); ++i)
    if (auto* c = qobject_cast<HistoryChip*>(_chipBox->itemAt(i)->widget())) out.append(c);
  return out;
}

HistoryChip* ItemTimelineBody::chip(const QString& label) const {
  for (HistoryChip* c : chips())
    if (c->text() == label) return c;
  return nullptr;
}

QString ItemTimelineBody::caption() const {
  // isHidden tells whether the caption itself was hidden, so the answer also holds while the whole
  // body is not on screen.
  return _caption->isHidden() ? QString() : _caption->text();
}

QString ItemTimelineBody::emptyText() const {
  return _stack->currentWidget() == _empty ? _empty->text() : QString();
}

QWidget* ItemTimelineBody::shownList() const {
  QWidget* w = _stack->currentWidget();
  return w == _empty ? nullptr : w;
}

void ItemTimelineBody::_open(const StoredItem& item) {
  // Listeners hear of the tap before the detail is started.
  emit itemTapped(item);
  launch(history_screen::showItemDetail(this, _source, item), QStringLiteral("[history] 자세히"));
}
