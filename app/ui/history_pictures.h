// The history's item pictures: the process-wide cache of their bytes that every feed card shares, and
// the decoded pictures a view paints from, decoded on a worker so that scrolling never waits for one.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/worker.h"

// Finished loads (none recorded for an item without a readable picture), at most 240 and 32 MB of bytes, the
// first inserted going first; one load under way per item id.
class ImgCache {
 public:
  static constexpr int kMaxEntries = 240;
  static constexpr qint64 kMaxBytes = 32ll << 20;
  using Bytes = std::optional<QByteArray>;
  using Loader = std::function<QCoro::Task<Bytes>(QString id)>;

  // The bytes of a finished load; none when there is none or it found none.
  static Bytes peek(const QString& id);
  // Whether a finished load of id is kept (bytes or none).
  static bool has(const QString& id);
  // The kept result at once, else the load under way, else a new one through loader.
  static QFuture<Bytes> load(const QString& id, Loader loader);
  static int size();
  static qint64 bytes();
};

namespace history_screen {

// The picture of encoded bytes scaled down (never up) to fit inside box, turned upright; null when the
// bytes are not a picture or claim more than a conversation's picture may. Pure: any thread.
QImage decodeFit(const QByteArray& bytes, QSize box);

// How pictures are decoded: on the shelf's own worker (a picture opened alone on the kit's) by default;
// tests put in an immediate one.
using Decoder = std::function<QFuture<QImage>(QByteArray bytes, QSize box)>;
void setDecoder(Decoder decoder);
QFuture<QImage> decode(QByteArray bytes, QSize box);

}  // namespace history_screen

// A view's decoded pictures by item id: loads through the shared cache (or the store directly), decodes
// off the UI thread at the size they are shown, keeps the latest few, and says when one is ready.
class PictureShelf : public QObject {
  Q_OBJECT
 public:
  // A screen shows a few pictures; these are three screens' worth and more.
  static constexpr int kKept = 16;

  // shared: through ImgCache (the feed); else a read of its own per item (the grouped thumbnails).
  PictureShelf(ImgCache::Loader loader, QSize box, bool shared, QObject* parent = nullptr);
  // Waits for the picture being decoded.
  ~PictureShelf() override;

  // The box pictures are decoded to fit (device pixels); a new one lets the decoded ones go.
  void setBox(QSize box);
  // The decoded picture of id when ready; otherwise null, and a load starts unless one ran already.
  QImage get(const QString& id);
  // Whether id's load has ended without a picture.
  bool missing(const QString& id) const { return _missing.contains(id); }

 signals:
  void ready(const QString& id);

 private:
  void _start(const QString& id);
  void _decoded(const QString& id, const QImage& image);

  ImgCache::Loader _loader;
  QSize _box;
  bool _shared;
  int _generation = 0;  // counts the boxes: a picture decoded for an earlier one is dropped
  QHash<QString, QImage> _images;
  QList<QString> _order;  // oldest first
  QSet<QString> _busy;
  QSet<QString> _missing;
  Worker _worker;  // last: joined before the rest goes
};
