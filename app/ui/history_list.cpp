#include "app/ui/history_list.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <condition_variable>
#include <mutex>

#include "app/core/resets.h"
#include "app/gfx/device_space.h"
#include "app/ui/history_pictures.h"
#include "app/ui/history_source.h"
#include "app/ui/picture_worker.h"
#include "app/ui/tokens.h"

namespace {

// Rows this far past the viewport (in viewport heights) are painted ahead, once measured.
constexpr double kAheadBelow = 1.0, kAheadAbove = 0.5;

history_screen::AheadRunner& aheadRunner() {
  static history_screen::AheadRunner r;
  return r;
}

[[maybe_unused]] const bool kRegistered = resets::add([] { aheadRunner() = nullptr; });

}  // namespace

void history_screen::setAheadRunner(AheadRunner runner) {
  aheadRunner() = std::move(runner);
}

// A row painted ahead: queued, taken up by the worker, done; or dropped while still queued, when the frame
// came to it first.
struct CardDelegate::Ticket {
  enum class State { queued, running, done, dropped };
  std::mutex mutex;
  std::condition_variable finished;
  State state = State::queued;
  QImage image;
};

CardDelegate::CardDelegate(Hooks hooks, QObject* parent)
    : QStyledItemDelegate(parent), _hooks(std::move(hooks)) {}

CardDelegate::~CardDelegate() {
  // The rows not begun are dropped; one being painted is waited for (it holds values only, but it is ours).
  for (const std::shared_ptr<Ticket>& ticket : std::as_const(_coming)) {
    std::unique_lock lock(ticket->mutex);
    if (ticket->state == Ticket::State::queued) ticket->state = Ticket::State::dropped;
    ticket->finished.wait(lock, [&] { return ticket->state != Ticket::State::running; });
  }
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const int w = view ? view->viewport()->width() : option.rect.width();
  return QSize(w, measure(index.row(), w));
}

QString CardDelegate::_key(int row, QSize size, double dpr) const {
  return _hooks.paintKey(row) + u'|' + QString::number(size.width()) + u'x' + QString::number(size.height()) +
         u'|' + QString::number(dpr);
}

QImage CardDelegate::_draw(const Job& job, QSize size, double dpr, QColor background) {
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(background.isValid() ? background : QColor(Qt::transparent));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  job(p, QRect(QPoint(0, 0), size));
  return image;
}

void CardDelegate::setScreen(QSize devicePixels) {
  _mostBytes = qint64(kScreens) * devicePixels.width() * devicePixels.height() * 4;
}

void CardDelegate::_keep(const QString& key, const QImage& image) const {
  ++_painted;
  if (_pictures.contains(key)) return;
  while (!_order.isEmpty() && (_order.size() >= kKept || _keptBytes + image.sizeInBytes() > _mostBytes))
    _keptBytes -= _pictures.take(_order.takeFirst()).sizeInBytes();
  _order.append(key);
  _pictures.insert(key, image);
  _keptBytes += image.sizeInBytes();
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QString key = _key(index.row(), option.rect.size(), dpr);
  auto it = _pictures.constFind(key);
  if (it != _pictures.constEnd()) {
    // Shown again: the last to go.
    _order.removeOne(key);
    _order.append(key);
  } else {
    QImage image = const_cast<CardDelegate*>(this)->_claim(key);
    if (image.isNull()) {
      ++_paintedInFrame;
      const int row = index.row();
      image = _draw([&](QPainter& p, const QRect& r) { _hooks.paint(p, row, r); }, option.rect.size(), dpr,
                    _background);
    }
    _keep(key, image);
    it = _pictures.constFind(key);
  }
  // Put down on whole device pixels, a band of rows at a time, on this thread.
  DeviceSpace::drawImage(*painter, DeviceSpace::touched(*painter, QRectF(option.rect)).topLeft(), *it);
}

int CardDelegate::measure(int row, int width) const {
  const QString key = _hooks.measureKey(row) + u'|' + QString::number(width);
  auto it = _heights.constFind(key);
  if (it == _heights.constEnd()) {
    if (_heights.size() > 20000) _heights.clear();
    it = _heights.insert(key, _hooks.height(row, width));
  }
  return *it;
}

void CardDelegate::ahead(int row, QSize size, double dpr) {
  if (!_hooks.ahead || size.isEmpty()) return;
  const QString key = _key(row, size, dpr);
  if (_pictures.contains(key) || _coming.contains(key)) return;
  Job job = _hooks.ahead(row);
  if (!job) return;
  auto ticket = std::make_shared<Ticket>();
  _coming.insert(key, ticket);
  QPointer<CardDelegate> self(this);
  auto paint = [self, key, ticket, job = std::move(job), size, dpr, background = _background] {
    {
      const std::lock_guard lock(ticket->mutex);
      if (ticket->state == Ticket::State::dropped) return;
      ticket->state = Ticket::State::running;
    }
    QImage image = _draw(job, size, dpr, background);
    {
      const std::lock_guard lock(ticket->mutex);
      ticket->image = std::move(image);
      ticket->state = Ticket::State::done;
    }
    // (A delegate closing meanwhile waits on this too.)
    ticket->finished.notify_all();
    // Back on the UI thread, through the application, which outlives every delegate: the pointer is only
    // looked at there.
    QMetaObject::invokeMethod(
        qApp,
        [self, key] {
          if (self) self->_arrived(key);
        },
        Qt::QueuedConnection);
  };
  if (const history_screen::AheadRunner& run = aheadRunner())
    run(std::move(paint));
  else
    // One thread for every list, kept for the run (one per list would load the fonts anew for each): a row
    // at a time, never a second core fighting the frame.
    picture_worker::worker().post(std::move(paint));
}

QImage CardDelegate::_claim(const QString& key) {
  const std::shared_ptr<Ticket> ticket = _coming.value(key);
  if (!ticket) return {};
  const std::lock_guard lock(ticket->mutex);
  switch (ticket->state) {
    case Ticket::State::done:
      _coming.remove(key);
      return ticket->image;
    case Ticket::State::queued:
      // Painted here, sooner than the worker would start it.
      ticket->state = Ticket::State::dropped;
      _coming.remove(key);
      return {};
    case Ticket::State::running:
    case Ticket::State::dropped:
      break;
  }
  // Being painted: a frame never waits for another thread (on a busy machine it may not run for a while);
  // it paints the row itself, and the worker's picture is kept when it comes.
  return {};
}

void CardDelegate::_arrived(const QString& key) {
  const std::shared_ptr<Ticket> ticket = _coming.value(key);
  if (!ticket) return;  // claimed by a frame meanwhile
  _coming.remove(key);
  const std::lock_guard lock(ticket->mutex);
  _keep(key, ticket->image);
}

// ---- CardListView ----

CardListView::CardListView(QWidget* parent) : RowListView(parent) {
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(false);
  verticalScrollBar()->setSingleStep(24);
  setBackground(pal::c(pal::page));
}

void CardListView::setBackground(QColor colour) {
  _background = colour;
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, colour);
  pal.setColor(QPalette::Window, colour);
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);
  if (auto* d = qobject_cast<CardDelegate*>(itemDelegate())) d->setBackground(colour);
  viewport()->update();
}

void CardListView::paintEvent(QPaintEvent* event) {
  // The app's style sheet gives the viewport the toolkit's white base again: the page is put down here,
  // under the rows and below the last card.
  QPainter(viewport()).fillRect(event->rect(), background());
  auto* delegate = qobject_cast<CardDelegate*>(itemDelegate());
  if (delegate) delegate->setScreen(viewport()->size() * viewport()->devicePixelRatioF());
  if (!delegate || !delegate->paintsAhead() || !model() || model()->rowCount() == 0) {
    RowListView::paintEvent(event);
    return;
  }
  const int vh = viewport()->height(), width = viewport()->width();
  const double dpr = viewport()->devicePixelRatioF();
  // Rows in view not painted yet go to the worker from the bottom up while this thread paints from the top
  // down: a list opening (or a long jump) paints its rows two at a time.
  executeDelayedItemsLayout();
  const QModelIndex top = indexAt(QPoint(width / 2, 0));
  const QModelIndex bottom = indexAt(QPoint(width / 2, vh - 1));
  const int first = top.isValid() ? top.row() : 0;
  const int last = bottom.isValid() ? bottom.row() : model()->rowCount() - 1;
  for (int row = last; row > first; --row)
    delegate->ahead(row, visualRect(model()->index(row, 0)).size(), dpr);
  RowListView::paintEvent(event);
  // Then the rows just past the view, measured now, nearest first: a frame scrolling on finds them ready.
  int y = visualRect(model()->index(last, 0)).bottom();
  for (int row = last + 1; row < model()->rowCount() && y < vh * (1 + kAheadBelow); ++row) {
    const int h = delegate->measure(row, width);
    delegate->ahead(row, QSize(width, h), dpr);
    y += h;
  }
  y = visualRect(model()->index(first, 0)).top();
  for (int row = first - 1; row >= 0 && y > -vh * kAheadAbove; --row) {
    const int h = delegate->measure(row, width);
    delegate->ahead(row, QSize(width, h), dpr);
    y -= h;
  }
}

void CardListView::repaintRow(int row) {
  if (row < 0 || !model() || row >= model()->rowCount()) return;
  const QRect r = visualRect(model()->index(row, 0));
  if (r.isValid() && r.intersects(viewport()->rect())) viewport()->update(r);
}

void CardListView::mousePressEvent(QMouseEvent* event) {
  _pressAt = event->position().toPoint();
  _pressRow = event->button() == Qt::LeftButton ? indexAt(_pressAt).row() : -1;
  event->accept();
}

void CardListView::mouseMoveEvent(QMouseEvent* event) {
  if (_pressRow >= 0 && (event->position().toPoint() - _pressAt).manhattanLength() > 12) _pressRow = -1;
  event->accept();
}

void CardListView::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
}

void CardListView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int row = indexAt(at).row();
  const bool tap = event->button() == Qt::LeftButton && row >= 0 && row == _pressRow &&
                   (at - _pressAt).manhattanLength() <= 12;
  _pressRow = -1;
  event->accept();
  if (!tap) return;
  const QRect r = visualRect(model()->index(row, 0));
  tapped(row, QPointF(at - r.topLeft()));
}

PaintedList setUpPaintedList(CardListView* view, QAbstractItemModel* model, CardDelegate::Hooks hooks,
                             const std::shared_ptr<HistorySource>& source, QSize pictureBox,
                             bool sharedPictures) {
  PaintedList out;
  out.delegate = new CardDelegate(std::move(hooks), view);
  view->setItemDelegate(out.delegate);
  out.delegate->setBackground(view->background());
  view->setModel(model);
  std::weak_ptr<HistorySource> weak = source;
  out.pictures = new PictureShelf(
      [weak](QString id) -> QCoro::Task<ImgCache::Bytes> {
        const std::shared_ptr<HistorySource> s = weak.lock();
        if (!s) co_return std::nullopt;
        co_return co_await s->image(id);
      },
      pictureBox, sharedPictures, view);
  return out;
}
