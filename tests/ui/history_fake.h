// A history filled by hand: items of one user, names, pictures that can be held back, and a note of
// every open, delete, picture read and play the views ask for.
#pragma once

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QTimeZone>
#include <algorithm>
#include <memory>
#include <ostream>

#include "app/core/latch.h"
#include "app/ui/history_list.h"
#include "app/ui/history_pictures.h"
#include "app/ui/history_source.h"
#include "tests/support/fake_clock.h"

// Readable failures: texts as UTF-8.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace history_fake {

inline const QTimeZone kSeoul("Asia/Seoul");

inline QString itemId(int n) {
  return QStringLiteral("i-%1").arg(n, 32, 16, QChar(u'0'));
}

// Unix seconds of a wall time in Seoul.
inline qint64 at(int y, int mo, int d, int h = 12, int mi = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi), kSeoul).toSecsSinceEpoch();
}

inline QByteArray png(QColor colour, QSize size = QSize(40, 30)) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

inline QCoro::Task<> done() {
  co_return;
}

struct Item {
  ItemKind kind = ItemKind::note;
  qint64 from = 1;  // 1 is me
  qint64 to = 2;
  QList<qint64> tos{};
  qint64 createdAt = 0;
  QString text{};
  qint64 room = 5;
  QString roomName{};
  qint64 openedAt = 0;
  QString image{};
  QString paper{};
  QMap<qint64, qint64> openedBy{};
  qint64 dur = 0;
};

class FakeHistory : public HistorySource {
 public:
  explicit FakeHistory(FakeClock& clock) : _clock(clock) {}

  qint64 uid = 1;
  QHash<qint64, QString> names{{1, QStringLiteral("나")}};
  QList<StoredItem> stored;
  QHash<QString, QByteArray> media;
  QHash<QString, DeliveryStatus> statuses;   // a status other than the plain one, by id
  QHash<qint64, QStringList> outbox;         // person → ids still waiting for them
  QStringList opens, deletes, reads, plays;  // in order
  bool holdPictures = false;
  QHash<QString, QList<Latch<bool>>> held;  // picture reads waiting to be let go
  Notifier notifier;
  VoicePlayback now;

  StoredItem& add(int n, const Item& i) {
    StoredItem it;
    it.id = itemId(n);
    it.owner = uid;
    it.kind = i.kind;
    it.from = i.from;
    it.to = i.from == uid ? i.to : uid;
    it.tos = i.tos;
    it.createdAt = i.createdAt;
    it.text = i.text;
    it.room = i.room;
    it.roomName = i.roomName;
    it.openedAt = i.openedAt;
    it.image = i.image;
    it.paper = i.paper;
    it.openedBy = i.openedBy;
    it.dur = i.dur;
    stored.append(it);
    return stored.last();
  }
  void changed() { notifier.notify(); }
  // Lets a held picture read finish.
  // Lets every held read finish and holds no more: no read is left waiting when a test ends.
  void releaseAll() {
    holdPictures = false;
    for (const QString& id : held.keys())
      release(id);
  }
  void release(const QString& id) {
    for (const Latch<bool>& gate : held.take(id))
      gate.set(true);
  }

  qint64 me() const override { return uid; }
  QList<ItemView> items(int limit, std::optional<bool> sent) const override {
    QList<StoredItem> mine;
    for (const StoredItem& it : stored)
      if (it.owner == uid && (!sent || *sent == it.mine())) mine.append(it);
    std::sort(mine.begin(), mine.end(), [](const StoredItem& a, const StoredItem& b) {
      return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    if (limit > 0 && mine.size() > limit) mine.resize(limit);
    QList<ItemView> out;
    for (const StoredItem& it : mine) {
      const DeliveryStatus plain = it.openedAt ? DeliveryStatus::opened
                                   : it.mine() ? DeliveryStatus::delivered
                                               : DeliveryStatus::unopened;
      out.append(ItemView{it, statuses.value(it.id, plain), {}});
    }
    return out;
  }
  QString nameOf(qint64 id) const override {
    ++namesAsked;
    return names.value(id, QStringLiteral("친구"));
  }
  mutable int namesAsked = 0;
  QList<StoredItem> outboxFor(qint64 person, qint64) const override {
    QList<StoredItem> out;
    for (const StoredItem& it : stored)
      if (outbox.value(person).contains(it.id)) out.append(it);
    return out;
  }
  QCoro::Task<std::optional<QByteArray>> image(QString id) override {
    reads << id;
    if (holdPictures) {
      const Latch<bool> gate;
      held[id].append(gate);
      co_await gate;
    }
    if (!media.contains(id)) co_return std::nullopt;
    co_return media.value(id);
  }
  QCoro::Task<> openFromHistory(QString id) override {
    opens << id;
    for (StoredItem& it : stored)
      if (it.id == id && !it.mine() && it.openedAt == 0) it.openedAt = _clock.nowMs() / 1000;
    changed();
    co_return;
  }
  QCoro::Task<> deleteItem(QString id) override {
    deletes << id;
    stored.removeIf([&](const StoredItem& it) { return it.id == id; });
    changed();
    co_return;
  }
  Changes changes() const override { return const_cast<Notifier&>(notifier).changes(); }
  VoiceHooks voice() const override {
    VoiceHooks h;
    auto* self = const_cast<FakeHistory*>(this);
    h.playback = [self] { return self->now; };
    h.play = [self](StoredItem item) {
      self->plays << item.id;
      return done();
    };
    h.changes = self->notifier.changes();
    return h;
  }
  LocalClock localClock() const override { return LocalClock{_clock, kSeoul}; }

 private:
  FakeClock& _clock;
};

// Pictures decode at once on the UI thread, so that a test needs no worker.
inline void decodeAtOnce() {
  history_screen::setDecoder([](QByteArray bytes, QSize box) {
    return QtFuture::makeReadyFuture(history_screen::decodeFit(bytes, box));
  });
  // Rows painted ahead are painted then and there; they arrive with the next events, as from the worker.
  history_screen::setAheadRunner([](std::function<void()> job) { job(); });
}

}  // namespace history_fake
