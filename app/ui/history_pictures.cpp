/*
 * Gets each item's encoded picture once into a process-wide cache and turns it into an image that
 * fits a view's box. A view asks PictureShelf::get while painting; a miss runs _start, which takes
 * bytes from ImgCache or straight from the loader, decodes them on the shelf's worker and comes
 * back through _decoded, whose ready signal tells the view to ask again. The cache state has no
 * lock, so everything that touches it must run on one thread.
 */
#include "app/ui/history_pictures.h"

#include <QPromise>
#include <map>
#include <memory>

#include "app/core/launch.h"
#include "app/core/resets.h"
#include "app/ui/picture_worker.h"

namespace {

// An id is in order exactly when it is in bytes, and held is the sum of the kept sizes, a result
// without a picture counting 0 bytes but still one entry.
struct CacheState {
  QHash<QString, ImgCache::Bytes> bytes;
  QList<QString> order;  // insertion order, oldest first
  qint64 held = 0;       // bytes of the pictures kept
  QHash<QString, QFuture<ImgCache::Bytes>> pending;
};

CacheState& state() {
  static CacheState s;
  return s;
}

history_screen::Decoder& decoder() {
  static history_screen::Decoder d;
  return d;
}

// Takes its arguments by value because the coroutine goes on after load has returned.
QCoro::Task<> settle(QString id, std::shared_ptr<QPromise<ImgCache::Bytes>> promise,
                     ImgCache::Loader loader) {
  ImgCache::Bytes result;
  try {
    result = co_await loader(id);
  } catch (...) {
    result.reset();  // an unreadable picture reads as none, like a missing one
  }
  CacheState& s = state();
  const qint64 size = result ? result->size() : 0;
  if (!s.bytes.contains(id)) {
    // Stops once order is empty, so a result larger than kMaxBytes is still kept, alone. Being
    // read does not move an id back in the queue.
    while (!s.order.isEmpty() &&
           (s.bytes.size() >= ImgCache::kMaxEntries || s.held + size > ImgCache::kMaxBytes)) {
      const ImgCache::Bytes gone = s.bytes.take(s.order.takeFirst());
      s.held -= gone ? gone->size() : 0;
    }
    s.order.append(id);
  } else if (const ImgCache::Bytes& was = s.bytes[id]) {
    // A second result for a kept id, as when a reset cleared pending between two loads: the id
    // keeps its place in order and only its old size comes off.
    s.held -= was->size();
  }
  s.bytes.insert(id, result);
  s.held += size;
  s.pending.remove(id);
  // Answered last, so a continuation that asks for the id again finds the kept result.
  promise->addResult(result);
  promise->finish();
}

// The bool only gives the registration a place to run during static initialisation. An emptied
// decoder sends decoding back to the worker.
[[maybe_unused]] const bool kRegistered = resets::add([] {
  CacheState& s = state();
  s.bytes.clear();
  s.order.clear();
  s.held = 0;
  s.pending.clear();
  decoder() = nullptr;
});

}  // namespace

ImgCache::Bytes ImgCache::peek(const QString& id) {
  return state().bytes.value(id);
}

bool ImgCache::has(const QString& id) {
  return state().bytes.contains(id);
}

int ImgCache::size() {
  return int(state().bytes.size());
}

qint64 ImgCache::bytes() {
  return state().held;
}

QFuture<ImgCache::Bytes> ImgCache::load(const QString& id, Loader loader) {
  CacheState& s = state();
  if (auto it = s.bytes.constFind(id); it != s.bytes.constEnd()) return QtFuture::makeReadyFuture(*it);
  if (auto it = s.pending.constFind(id); it != s.pending.constEnd()) return *it;
  auto promise = std::make_shared<QPromise<Bytes>>();
  promise->start();
  QFuture<Bytes> future = promise->future();
  // Must precede settle: a loader that finishes without suspending removes the entry at once, and
  // one inserted afterwards would stay for good.
  s.pending.insert(id, future);
  launch(settle(id, promise, std::move(loader)), QStringLiteral("[history] 그림"));
  return future;
}

QImage history_screen::decodeFit(const QByteArray& bytes, QSize box) {
  return picture_read::read(bytes, bounds::kConversationPicture, box).image;
}

void history_screen::setDecoder(Decoder d) {
  decoder() = std::move(d);
}

namespace {

// Owner-less: it touches only the promise, which is answered whoever still waits on it.
QCoro::Task<> answer(std::shared_ptr<QPromise<QImage>> promise, QCoro::Task<std::optional<QImage>> reading) {
  const std::optional<QImage> image = co_await std::move(reading);
  promise->addResult(image.value_or(QImage()));  // none when the worker went first
  promise->finish();
}

QFuture<QImage> decodeOn(Worker& worker, QByteArray bytes, QSize box) {
  if (decoder()) return decoder()(std::move(bytes), box);
  auto promise = std::make_shared<QPromise<QImage>>();
  promise->start();
  QFuture<QImage> future = promise->future();
  launch(answer(promise, worker.compute([bytes, box] { return history_screen::decodeFit(bytes, box); })),
         QStringLiteral("[history] 그림"));
  return future;
}

}  // namespace

QFuture<QImage> history_screen::decode(QByteArray bytes, QSize box) {
  return decodeOn(picture_worker::worker(), std::move(bytes), box);
}

// ---- PictureShelf ----

PictureShelf::PictureShelf(ImgCache::Loader loader, QSize box, bool shared, QObject* parent)
    : QObject(parent), _loader(std::move(loader)), _box(box), _shared(shared) {}

PictureShelf::~PictureShelf() = default;

// Raising _generation makes answers for the old box drop out, and clearing _busy lets get start
// again. _missing stays, since another box does not make a picture readable.
void PictureShelf::setBox(QSize box) {
  if (box == _box) return;
  _box = box;
  ++_generation;
  _images.clear();
  _order.clear();
  _busy.clear();
}

QImage PictureShelf::get(const QString& id) {
  if (auto it = _images.constFind(id); it != _images.constEnd()) return *it;
  if (!_busy.contains(id) && !_missing.contains(id)) _start(id);
  return {};
}

void PictureShelf::_start(const QString& id) {
  // Marked first, because empty bytes can reach _decoded before this call returns.
  _busy.insert(id);
  QPointer<PictureShelf> self(this);
  const int generation = _generation;
  auto decodeBytes = [self, id, generation](const ImgCache::Bytes& bytes) {
    if (!self || self->_generation != generation)
      return;  // a callback of the shared cache, which outlives it
    if (!bytes || bytes->isEmpty()) {
      self->_decoded(id, {});
      return;
    }
    const QSize box = self->_box;
    QFuture<QImage> decoded = decodeOn(self->_worker, *bytes, box);
    // Answered through the application, which outlives every shelf: a shelf as the context would be looked
    // at from the worker's thread while the UI thread may be closing it.
    decoded.then(qApp, [self, id, generation](const QImage& image) {
      if (self && self->_generation == generation) self->_decoded(id, image);
    });
  };
  if (_shared) {
    // A finished load that found nothing looks unloaded to peek; load then answers it from the
    // cache, and the id ends in _missing.
    if (const ImgCache::Bytes kept = ImgCache::peek(id)) {
      decodeBytes(kept);
      return;
    }
    ImgCache::load(id, _loader).then(qApp, decodeBytes);  // a shelf closed meanwhile is no context
    return;
  }
  // The lambda captures nothing: a coroutine's parameters are copied into its frame, while
  // captures would die with the temporary lambda.
  launch(
      [](ImgCache::Loader loader, QString id,
         std::function<void(const ImgCache::Bytes&)> done) -> QCoro::Task<> {
        ImgCache::Bytes bytes;
        try {
          bytes = co_await loader(id);
        } catch (...) {
          bytes.reset();
        }
        done(bytes);
      }(_loader, id, decodeBytes),
      QStringLiteral("[history] 그림"));
}

void PictureShelf::_decoded(const QString& id, const QImage& image) {
  _busy.remove(id);
  if (image.isNull()) {
    _missing.insert(id);
  } else {
    while (_images.size() >= kKept && !_order.isEmpty())
      _images.remove(_order.takeFirst());
    _images.insert(id, image);
    _order.append(id);
  }
  // Sent for a failure too, so the view can check missing and stop waiting.
  emit ready(id);
}
