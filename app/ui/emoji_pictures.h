// Emoji in bubbles: each grapheme's width and picture, made on a worker so that the UI thread never unpacks
// a colour glyph, kept within a count and a number of bytes, and whoever waits for them told when they come.
#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTextOption>
#include <list>
#include <memory>
#include <optional>

#include "app/core/worker.h"

namespace emoji_pictures {

// An emoji drawn once: its picture, with room around the ink, and where its baseline and pen start fall.
struct Picture {
  QImage image;
  double left = 0, baseline = 0;  // logical px from the picture's top-left
};

// What a picture is drawn for: the text's size, its colour and the device's pixel ratio.
struct Look {
  double px = 14;
  QRgb colour = 0xFF000000;
  double dpr = 1;
};

// The body text's font and options at a size, made alike on every thread.
QFont bodyFont(double px);
QTextOption bodyOption();

// Entries by key, the least recently used going first once there are more than maxCount or their bytes
// pass maxBytes. An entry past maxBytes alone is not kept.
template <class T>
class Keep {
 public:
  Keep(qsizetype maxCount, qint64 maxBytes) : _maxCount(maxCount), _maxBytes(maxBytes) {}

  const T* find(const QString& key) {
    auto it = _index.find(key);
    if (it == _index.end()) return nullptr;
    _order.splice(_order.end(), _order, *it);  // now the most recently used
    return &(*it)->value;
  }
  bool contains(const QString& key) const { return _index.contains(key); }
  void insert(const QString& key, T value, qint64 bytes) {
    remove(key);
    bytes += key.size() * qint64(sizeof(QChar));
    if (bytes > _maxBytes) return;
    while (!_order.empty() && (qsizetype(_order.size()) >= _maxCount || _bytes + bytes > _maxBytes))
      remove(_order.front().key);
    _order.push_back(Entry{key, std::move(value), bytes});
    _index.insert(key, std::prev(_order.end()));
    _bytes += bytes;
  }
  void remove(const QString& key) {
    auto it = _index.find(key);
    if (it == _index.end()) return;
    _bytes -= (*it)->bytes;
    _order.erase(*it);
    _index.erase(it);
  }
  void clear() {
    _index.clear();
    _order.clear();
    _bytes = 0;
  }
  qsizetype count() const { return _index.size(); }
  qint64 bytes() const { return _bytes; }

 private:
  struct Entry {
    QString key;
    T value;
    qint64 bytes;
  };
  qsizetype _maxCount;
  qint64 _maxBytes;
  std::list<Entry> _order;  // least recently used first
  QHash<QString, typename std::list<Entry>::iterator> _index;
  qint64 _bytes = 0;
};

// What is kept: a screenful of different emoji fits, so that what shows never pushes out what else shows
// (a bubble holds 27 to a line: a window 2,160 px tall shows about 3,000 at a device ratio of 1, of 2 KB
// each, and one half as tall in logical px about 1,500 at a ratio of 2, of 9 KB each).
inline constexpr qsizetype kMaxPictures = 4096;
inline constexpr qint64 kMaxPictureBytes = 32ll << 20;
inline constexpr qsizetype kMaxWidths = 8192;
inline constexpr qint64 kMaxWidthBytes = 2ll << 20;
// A grapheme of more code points (emoji joined without end) is made in pieces of this many: no emoji
// sequence a font draws as one is longer.
inline constexpr qsizetype kMaxCodePoints = 16;

// The rest is the UI thread's.

// A grapheme's width at px, once made.
std::optional<double> width(const QString& grapheme, double px);
// What an emoji stands at until its width is made: the emoji font's usual advance, measured once per size.
double nominalWidth(double px);
const Picture* picture(const QString& grapheme, const Look& look);

// Asks for the widths at look.px, and the pictures at look, of those graphemes that are neither kept nor on
// their way. Nothing is made while no Maker lives; the asking is done again when next they are needed.
void want(const QStringList& graphemes, const Look& look);
// The device ratio pictures are made at when a layout asks for widths before anything is painted: the last
// one painted at, else the screen's.
double likelyDpr();
void notePainted(double dpr);

struct Counts {
  qsizetype widths = 0, pictures = 0;
  qint64 widthBytes = 0, pictureBytes = 0;
  int arrived = 0;   // pictures that came since the start
  int madeOnUi = 0;  // graphemes made on the UI thread (none should be)
  int jobs = 0;      // work handed to the worker
};
Counts counts();

// Makes what is asked for on its own worker, one job after another. One lives while any list does: each
// holds it, and the last to go ends its worker, dropping what was queued and waiting for what runs.
class Maker : public QObject {
  Q_OBJECT
 public:
  static std::shared_ptr<Maker> shared();
  ~Maker() override;

  // Graphemes asked for and not come yet.
  int pending() const { return int(_pendingWidths.size() + _pendingPictures.size()); }

 signals:
  // These graphemes' widths or pictures came: rows that wait for them are measured and painted again.
  void arrived(const QSet<QString>& graphemes);

 private:
  Maker() = default;
  friend void want(const QStringList&, const Look&);
  void _ask(const QStringList& graphemes, const Look& look);
  void _done(const QStringList& widthKeys, const QStringList& pictureKeys);
  void _tell(const QSet<QString>& graphemes) { emit arrived(graphemes); }

  QSet<QString> _pendingWidths, _pendingPictures;  // by key
  Worker _worker;  // last: it goes first, and nothing it runs touches the rest
};

}  // namespace emoji_pictures
