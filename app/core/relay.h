// The item relay: throws, their acknowledgements and delivery reports, the outbox probe and resends,
// received items, openings and their receipts, and the item views the screens show.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/clock.h"
#include "app/core/envelope.h"
#include "app/core/event_stream.h"
#include "app/core/item_store.h"
#include "app/core/json.h"
#include "app/core/kinds.h"

struct Runtime;

enum class RelayEventType { changed, received, delivered, opened, undelivered, throwErr };
// "RelayEventType." and the value's name.
QString toString(RelayEventType type);

struct RelayEvent {
  RelayEventType type = RelayEventType::changed;
  std::optional<StoredItem> item;
  QString id;
  QString code;  // as the server sent it: a refusal's code, a waiting row's reason, or who opened
  QString message;
  ErrorCode known = ErrorCode::unknown;  // a refusal's code as this app knows it
};

// A refused throw; message is the Korean sentence the throw sheet shows.
struct ThrowError : std::exception {
  QString message;
  explicit ThrowError(QString message);
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  std::string _what;
};

// Where an item stands, as the history shows it; `unopened` is a received item not yet opened.
enum class DeliveryStatus { unopened, pending, delivered, opened, failed };

// An item with its display status.
struct ItemView {
  StoredItem item;
  DeliveryStatus status = DeliveryStatus::unopened;
  // The refusal for failed, kept as its text; the outbox row's reason for pending and group items.
  WireKind<UndeliveredReason> reason;

  int total() const { return int(item.tos.size()); }
  int readCount() const { return int(item.openedBy.size()); }
  int deliveredCount() const;
  QString statusLabel() const;
};

// What the throw sheet hands to throwItem.
struct ThrowArgs {
  std::optional<QByteArray> audio;  // the voice clip
  qint64 audioMs = 0;
  std::optional<Envelope> env;  // a note's envelope
  QString fromName;
  std::optional<QByteArray> image;  // the drawing's PNG or the photo
  WireKind<ItemKind> kind;
  QString paper;
  qint64 room = 0;
  QString roomName;
  QString text;   // the note, or the caption of a photo or voice clip
  qint64 to = 0;  // used when tos is none or empty
  QString toName;
  std::optional<QList<qint64>> tos;
};

// A QObject only so that its coroutines can tell, after each wait, whether it still lives.
class Relay : public QObject {
 public:
  // Sends one message over the open socket; false when none is open.
  using SendFn = std::function<bool(const Json&)>;
  static constexpr qint64 kResendGapMs = 8000;

  Relay(SendFn send, std::shared_ptr<ItemStore> store, Runtime& runtime, QObject* parent = nullptr);
  ~Relay() override;

  const std::shared_ptr<ItemStore>& store() const { return _store; }
  qint64 myUid() const { return _myUid; }
  void setMyUid(qint64 uid) { _myUid = uid; }
  // The time (Unix s) up to which received items count as seen; 0 until replaced, 0 when it throws.
  void setSeenAt(std::function<qint64()> seenAt) { _seenAt = std::move(seenAt); }

  // Sending (throws ThrowError for a refused throw; store failures reach the caller).
  QCoro::Task<StoredItem> throwItem(ThrowArgs args);
  QCoro::Task<bool> sendItem(StoredItem item, std::optional<QList<qint64>> to = std::nullopt);
  QCoro::Task<> onThrowAck(Json msg);
  QCoro::Task<> onThrowErr(Json msg);
  QCoro::Task<> onUndelivered(Json msg);
  QCoro::Task<> onDelivered(Json msg);

  // Outbox probe and resends.
  bool probeOutbox(const QList<qint64>& extra = {});
  QCoro::Task<int> onOnline(QList<qint64> uids);
  QList<StoredItem> outboxFor(qint64 target, qint64 room = 0) const;
  bool retryPending() const { return _retry.active(); }

  // Receiving and opening.
  QCoro::Task<std::optional<StoredItem>> onItem(Json msg, QString fromName, QString roomName);
  // The first opening of a received item sends its receipt; the user's own items stay as they are.
  QCoro::Task<std::optional<StoredItem>> markOpened(QString id);
  QCoro::Task<> onOpened(Json msg);
  QCoro::Task<> onOpenAck(Json msg);

  // Views and queries of the signed-in user's items.
  ItemView view(const StoredItem& item) const;
  QList<ItemView> items(int limit, std::optional<bool> sent = std::nullopt) const;
  QList<StoredItem> itemsInRoom(qint64 room) const;  // oldest first
  QList<StoredItem> unopenedIn(qint64 room) const;   // oldest first
  int unopenedCountIn(qint64 room) const;
  int unreadCount() const;
  int pendingCount() const;
  // Waiting items per target, targets in the order of their first waiting item.
  QList<QPair<qint64, int>> pendingCounts(qint64 room) const;

  static bool isPng(const QByteArray& bytes);
  static bool isJpeg(const QByteArray& bytes);

  // Every event, delivered synchronously to each listener while the subscription lives.
  [[nodiscard]] EventStream<RelayEvent>::Subscription listen(std::function<void(const RelayEvent&)> fn) {
    return _events.listen(std::move(fn));
  }

 private:
  // (target, item) for each recipient still owed an item, oldest item first.
  QList<QPair<qint64, StoredItem>> _outboxRows(qint64 room) const;
  QCoro::Task<> _dropPending(QString id, qint64 uid);
  QCoro::Task<> _setOutReason(OutType type, QString id, WireKind<UndeliveredReason> reason);
  void _emit(const RelayEvent& event) { _events.publish(event); }
  qint64 _unix() const;
  QList<qint64> _recipients(const ThrowArgs& args) const;
  static QString _checkThrow(const ThrowArgs& args, qint64 recipients);
  void _armRetry(qint64 waitMs, const QList<qint64>& uids);
  QList<StoredItem> _mine() const;  // newest first

  SendFn _send;
  std::shared_ptr<ItemStore> _store;
  Clock& _clock;
  Timers& _timers;
  SecureRandom& _secure;
  qint64 _myUid = 0;
  QHash<QString, qint64> _lastSent;        // "item:" / "open:" + id → monotonic ms
  QHash<QString, QSet<qint64>> _resentTo;  // item id → recipients of its last targeted resend
  TimerHandle _retry;
  std::function<qint64()> _seenAt = [] { return qint64(0); };
  EventStream<RelayEvent> _events;
};
