// One user's chats on disk: a log per conversation, the conversation index and the chat outbox.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/bounds.h"
#include "app/core/chat_log.h"
#include "app/core/clock.h"
#include "app/core/json.h"
#include "app/core/vault.h"

class SecureRandom;
class Worker;

// A room conversation (room > 0, dm 0) or a direct one with another user (dm > 0, room 0).
struct Conv {
  // The greatest id: a key holds at most 18 digits, so that every valid conversation's key reads
  // back. Anything above it is refused where it comes in.
  static constexpr qint64 maxId = 999'999'999'999'999'999;

  qint64 room = 0;
  qint64 dm = 0;

  // Exactly one of the two above 0, and that one at most maxId.
  bool valid() const { return room > 0 ? dm <= 0 && room <= maxId : dm > 0 && dm <= maxId; }
  bool operator==(const Conv&) const = default;

  // "r12" for room 12, "d40" for the direct conversation with user 40.
  QString key() const;
  // {"room": n} or {"dm": n}: the conv field of every chat message on the wire.
  Json toJson() const;

  // Only "r" or "d" followed by a positive decimal id of at most 18 digits without leading zeros: a
  // key names a log file, so anything else is refused rather than read leniently.
  static std::optional<Conv> fromKey(const QString& key);
  static std::optional<Conv> fromJson(const Json& value);
  // As fromJson, but a direct conversation is with `from` when someone else sent it, and with the
  // value's dm when I sent it (from another of my devices).
  static std::optional<Conv> fromWire(const Json& value, qint64 from, qint64 me);
};

size_t qHash(const Conv& conv, size_t seed = 0) noexcept;

// Where an own message stands; `none` for a settled one and for anyone else's.
enum class MsgStatus { none, sending, failed };

struct ChatMsg {
  // What a stored message keeps of its text, in code points (bounds.h): one far beyond it never costs its
  // whole size again.
  static constexpr qsizetype kTextMax = bounds::kChatCodePoints;

  QString id;
  qint64 from = 0;
  QString text;
  qint64 ts = 0;  // Unix ms, the sender's time stamp
  qint64 at = 0;  // Unix ms, when this app stored or made it
  QString err;    // why a send of mine was refused; "" otherwise

  ChatMsg copyWith(const QString& newErr) const;
  // This message as it is stored: its text cut to kTextMax code points (a surrogate pair is never split)
  // and each of its graphemes to its first text_bound::kGraphemeCodePoints, a refusal's words to a
  // sentence.
  ChatMsg bounded() const;
  // Negative, 0 or positive: by ts, then by id as text.
  static int cmp(const ChatMsg& a, const ChatMsg& b);
  Json toJson() const;
  // toJson as compact UTF-8 text and a line end: one line of a conversation's log.
  QByteArray line() const;
  static ChatMsg fromJson(const Json& j);
  bool operator==(const ChatMsg&) const = default;
};

struct ConvMeta {
  // The index keeps of the last message only what a one-line preview shows (more than any list shows):
  // a huge message is not copied into the index, and into its file at every write.
  static constexpr qsizetype kLastChars = 512;

  Conv conv;
  std::optional<ChatMsg> last;     // its text cut to kLastChars
  qint64 readUpTo = 0;             // my read marker, Unix ms
  std::map<qint64, qint64> reads;  // another member's id -> that member's read mark
  qint64 unread = 0;
  QString title;

  ConvMeta() = default;
  explicit ConvMeta(Conv c) : conv(c) {}
  QString key() const { return conv.key(); }
  // last becomes msg, its text cut to kLastChars (a surrogate pair is never split).
  void setLast(const ChatMsg& msg);
  void setLast(const std::optional<ChatMsg>& msg);
  // What is 0 or empty is left out: it reads back as such.
  Json toJson() const;
  // toJson as compact UTF-8 text, written without a JSON tree: an index of many thousand entries is made
  // in the time of its bytes.
  void write(QByteArray& out) const;
  static ConvMeta fromJson(const Json& j);
};

// One of my messages that the server has not acknowledged or some recipient has not confirmed.
struct ChatOut {
  QString id;
  Conv conv;
  qint64 ts = 0;
  QString text;
  std::optional<QList<qint64>> pending;  // none until acknowledged; then the recipients still owed, ascending
  std::set<qint64> got;                  // recipients that confirmed receipt
  bool acked = false;
  qint64 tries = 0;
  qint64 lastTry = 0;  // Unix ms

  ChatOut() = default;
  ChatOut(Conv c, QString msgId, QString msgText, qint64 msgTs)
      : id(std::move(msgId)), conv(c), ts(msgTs), text(std::move(msgText)) {}
  Json toJson() const;  // without the id: it is the entry's key in the outbox file
  static ChatOut fromJson(const QString& id, const Json& j);
};

// A read receipt of mine that some members are still owed.
struct ReadOut {
  Conv conv;
  qint64 upTo = 0;
  QList<qint64> pending;

  Json toJson() const;
  static ReadOut fromJson(const Json& j);
};

// The conversation index: key -> entry, in the order the conversations were first seen.
// Entries stay where they are, so references to them remain valid while the index lives.
class ConvIndex {
 public:
  ConvMeta* find(const QString& key);
  const ConvMeta* find(const QString& key) const;
  // Appends the entry, or replaces the one of the same key where it stands.
  ConvMeta& put(ConvMeta meta);
  qsizetype size() const { return qsizetype(_list.size()); }
  bool empty() const { return _list.empty(); }

  auto begin() { return _list.begin(); }
  auto end() { return _list.end(); }
  auto begin() const { return _list.begin(); }
  auto end() const { return _list.end(); }

 private:
  std::deque<ConvMeta> _list;
  QHash<QString, qsizetype> _pos;
};

namespace chat_store {

// "c-" and 32 lower-case hex digits from the secure source.
QString newChatId(SecureRandom& rng);
// Whether text matches ^c-[0-9a-f]{32}$.
bool isChatId(const QString& text);

}  // namespace chat_store

// Every operation runs to its end on the UI thread; only opening may run on a worker (openAside), before
// anyone holds the store.
//
// A message is stored and held with its text bounded (ChatMsg::bounded), also one read from a log written
// before that; a log found holding more than that is written again bounded once it is read, and a line of
// it longer than any bounded message's is cut as it is read, never held whole (chat_log::Lines).
//
// The logs hold the truth: a message's line is flushed to the disk before memory changes, so a caller
// may confirm a message to the server as soon as put, add or addAll has answered. The index caches what
// the logs tell (each conversation's last message and unread count) beside what they do not (read
// markers, titles). Changes the logs can restore are written coalesced: indexDelayMs after the first of
// them with timers, else with the next index write or the store's end. With timers the index is made on
// the UI thread and written on the store's worker: an index of thousands of conversations costs the UI
// thread the making of its bytes, never the disk's wait. The newest index made is the one the disk keeps,
// whichever thread writes it last. The index records the size and the whole last line of each log it
// reflects: at open a log of another size, one gone, one without an entry, or one whose last line is not
// the one recorded has its entry made again from it as it is, before open answers. The outbox is written
// whole at every save; a change that may wait (a receipt the server answered) is written coalesced, as
// the index is, on the worker, and at the store's end at the latest.
class ChatStore {
 public:
  struct Limits {
    // When a log is compacted: past compactAt lines it is rewritten with its newest `keep` messages.
    qsizetype keep = 5000;
    qsizetype compactAt = 5500;
    // How long a coalesced index write waits after the first change it carries (with timers).
    qint64 indexDelayMs = 1000;
    // How much of a history batch the UI thread takes in at a time, between turns of the event loop: at
    // most this many conversations, and no more conversations once this many messages are in.
    qsizetype sliceConvs = 500;
    qsizetype sliceMsgs = 5000;
  };

  // What put did with a message.
  enum class Put {
    added,    // stored now, its line on the disk
    known,    // the conversation's log already holds its id; nothing written
    refused,  // an invalid id or conversation; nothing written
    failed,   // the disk did not take the line; nothing changed
  };

  // The folder chats/<uid> of the vault, created when missing, with its index and outbox loaded and its
  // logs checked against the index. Without timers, index changes that the logs cannot restore are
  // written at once.
  static std::shared_ptr<ChatStore> open(const VaultPtr& vault, qint64 uid);
  static std::shared_ptr<ChatStore> open(const VaultPtr& vault, qint64 uid, Limits limits);
  static std::shared_ptr<ChatStore> open(const VaultPtr& vault, qint64 uid, Timers& timers);
  static std::shared_ptr<ChatStore> open(const VaultPtr& vault, qint64 uid, Timers& timers, Limits limits);
  // As open with timers, all of it on the worker (the store is made there): the UI thread waits for none
  // of the disk. Throws what open throws, and VaultError when the worker went first.
  static QCoro::Task<std::shared_ptr<ChatStore>> openAside(Worker& worker, VaultPtr vault, qint64 uid,
                                                           Timers& timers);
  static QCoro::Task<std::shared_ptr<ChatStore>> openAside(Worker& worker, VaultPtr vault, qint64 uid,
                                                           Timers& timers, Limits limits);
  ChatStore(VaultPtr folder, qint64 uid);
  ChatStore(VaultPtr folder, qint64 uid, Limits limits);
  // A store on the folder with nothing loaded; timers may be null.
  ChatStore(VaultPtr folder, qint64 uid, Limits limits, Timers* timers);
  ChatStore(const ChatStore&) = delete;
  ChatStore& operator=(const ChatStore&) = delete;
  // Writes the index when changes wait.
  ~ChatStore();

  const VaultPtr& vault() const { return _vault; }
  qint64 uid() const { return _uid; }

  qsizetype keep;
  qsizetype compactAt;
  const qint64 indexDelayMs;
  const qsizetype sliceConvs;
  const qsizetype sliceMsgs;

  ConvIndex index;
  std::map<QString, ChatOut> chats;  // message id -> entry
  std::map<QString, ReadOut> reads;  // conversation key -> owed receipt

  // The conversation's messages in order, loaded on first use. The same list is answered later and
  // grows as messages are added; an invalid key answers an empty list and reads nothing.
  const QList<ChatMsg>& messages(const QString& key);
  // Adds a new message: its line is on the disk before memory and the index entry change.
  Put put(const Conv& conv, const ChatMsg& msg);
  // put answered added.
  bool add(const Conv& conv, const ChatMsg& msg) { return put(conv, msg) == Put::added; }
  // Adds many messages as a series of add would, with one flushed append per conversation; answers how
  // many were new. Throws VaultError when a conversation's lines did not reach the disk: its messages
  // are not added, those of the others are.
  qsizetype addAll(const QList<std::pair<Conv, ChatMsg>>& msgs);
  // As addAll, for a batch that may carry megabytes or thousands of conversations (a page of the
  // history): its lines are made and written on the store's worker while the UI thread goes on, and
  // memory and the index take them on the UI thread once they are on the disk. The UI thread's part goes
  // in slices (Limits::sliceConvs, sliceMsgs), each after a turn of the event loop. Meanwhile the store's
  // own appends wait for the worker's, and a log the worker writes is not compacted.
  static QCoro::Task<qsizetype> addAllAside(std::shared_ptr<ChatStore> store,
                                            QList<std::pair<Conv, ChatMsg>> msgs);
  // Replaces the stored message with the same id (only err ever differs); false when there is none,
  // the key is invalid or the disk did not take the line.
  bool replace(const QString& key, const ChatMsg& msg);
  std::optional<ChatMsg> find(const QString& key, const QString& id);
  // The conversation's entry, made (not saved) when absent. Throws std::invalid_argument for an
  // invalid conversation.
  ConvMeta& meta(const Conv& conv);
  // Recounts others' messages after my read marker; the caller saves the index.
  qint64 recountUnread(const QString& key);
  void compact(const QString& key);
  // Write at once; answer whether the file now holds the state (callers may go on either way). An index
  // write on the worker meanwhile is waited for, and one made before this lands under it, never over it.
  // The UI thread waits for the disk: for where nothing else runs (the store's opening and end) or
  // nothing else may.
  bool saveIndex();
  bool saveOutbox();
  // For an outbox change that may wait a moment: with timers written on the worker indexDelayMs after
  // the first such change, the ones meanwhile with it; at once without timers.
  void saveOutboxLater();
  // For a change the logs cannot restore that may wait a moment (a member's read mark): written with
  // the next coalesced write, or at once without timers.
  void saveIndexLater();
  // For a change the logs cannot restore that should not wait (my read marker): with timers written on
  // the worker now (one such write at a time: what comes meanwhile follows it in one more); at once
  // without timers.
  void saveIndexSoon();
  // The index as it stands, written on the worker; answers whether it got there.
  static QCoro::Task<bool> saveIndexAside(std::shared_ptr<ChatStore> store);
  // Writes the index and the outbox now when changes wait or are on their way to the disk; answers
  // whether nothing waits any more.
  bool flush();
  // Whether index changes wait for their write.
  bool indexWaiting() const { return _indexDirty || _indexesOut > 0; }
  // Whether outbox changes wait for their write.
  bool outboxWaiting() const { return _outboxDirty || _outboxesOut > 0; }

  // Lines of the conversation's log as last counted (0 before it is loaded).
  qsizetype lineCount(const QString& key) const { return _lineCounts.value(key); }

 private:
  static QString _convName(const QString& key) { return key + QStringLiteral(".jsonl"); }
  // A store on the folder chats/<uid> of the vault, loaded and checked, without timers yet; none when
  // `stop` rose meanwhile (the opening's worker went).
  static std::shared_ptr<ChatStore> _opened(const VaultPtr& vault, qint64 uid, Limits limits,
                                            const std::atomic<bool>* stop = nullptr);
  // What the index records of a log: enough to tell, without reading it, that it is the log the index
  // reflects. The tail is the log's last line that is not empty, whole, with the line ends after it; a
  // line longer than any a bounded message makes (chat_log::kLineMax) leaves it unknown, and such a log is
  // read again at the next open.
  struct LogMark {
    static constexpr qint64 kTailMax = chat_log::kLineMax;

    qint64 bytes = 0;      // -1: unknown, after a failed append
    qint64 tailBytes = 0;  // -1: unknown
    quint64 tailHash = 0;
    // Of a log that holds exactly these bytes.
    static LogMark of(const QByteArray& log);
    // The log grew by these whole lines.
    void grow(const QByteArray& lines);
    // Whether the tail is one a log of this size can end in.
    bool tailKnown() const;
    bool operator==(const LogMark&) const = default;
  };

  // Loads the entries; answers what the index recorded of each log.
  std::map<QString, LogMark> _loadIndex();
  void _loadOutbox();
  // Rebuilds the entries of logs that changed since the index recorded them; false when `stop` rose
  // first.
  bool _checkLogs(const std::map<QString, LogMark>& recorded, const std::atomic<bool>* stop);
  // The log, of the size the mark records, ends in the whole last line the mark holds.
  bool _sameTail(const QString& key, const LogMark& mark);
  void _rebuild(const QString& key);
  // Writes the log again with its messages from `from` on, bounded; memory keeps those. False when the
  // disk did not take it (all stays as it was).
  bool _rewrite(const QString& key, qsizetype from);
  // Appends lines (each ended by "\n") to the log, flushed; false when the disk did not take them.
  bool _append(const QString& key, QByteArray lines, qsizetype count);
  // What an append did, noted on the UI thread.
  bool _appended(const QString& key, const QByteArray& lines, qsizetype count, bool ok);
  // Messages of one conversation, in the batch's order.
  struct Fresh {
    Conv conv;
    QString key;
    QList<ChatMsg> msgs;
  };
  // The batch's valid messages by conversation, in the order the conversations first come.
  static std::vector<Fresh> _byConv(const QList<std::pair<Conv, ChatMsg>>& msgs);
  // Keeps those not held yet (bounded), their ids taken into the id set at once; false when none is new.
  bool _keepNew(Fresh& f);
  // The ids of messages whose lines the disk refused are free again.
  void _giveBack(const Fresh& f);
  // Memory and the index take messages whose lines are on the disk; answers how many.
  qsizetype _takeIn(Fresh& f);
  // An index change that the logs can restore.
  void _indexChanged();
  // The index file's bytes for these logs.
  QByteArray _indexBytes(const std::map<QString, LogMark>& marks) const;
  // An index as it stands, made to be written on the worker.
  struct IndexOut;
  IndexOut _indexOut();
  // Hands the index as it stands to the worker, noted once written.
  void _indexAside();
  // An index write handed to the worker ended.
  void _indexWritten(quint64 gen, bool ok);
  // A coalesced or prompt write: on the worker with timers, at once without.
  void _writeIndexSoon();
  QByteArray _outboxBytes() const;
  // Hands the outbox as it stands to the worker.
  void _outboxAside();
  // Whether an index on the disk, or one on its way there, may record a log of this size.
  bool _mayRecord(const QString& key, qint64 bytes) const;

  VaultPtr _vault;
  qint64 _uid = 0;
  Timers* _timers = nullptr;
  // Seeded per process, as QHash is (std::hash<QString> is not): the keys name conversations the
  // server tells of.
  struct KeyHash {
    size_t operator()(const QString& key) const noexcept { return qHash(key, QHashSeed::globalSeed()); }
  };
  std::unordered_map<QString, QList<ChatMsg>, KeyHash> _msgs;  // node-based: answered lists stay put
  // A chat id as its 128 bits: cheaper to hash and compare than its text.
  struct IdBits {
    quint64 hi = 0;
    quint64 lo = 0;
    bool operator==(const IdBits&) const = default;
    // The seed goes into each half's hash: qHashMulti hashes its parts unseeded, so that halves chosen
    // by a sender could share a bucket whatever the seed.
    friend size_t qHash(const IdBits& id, size_t seed = 0) noexcept {
      return qHash(id.lo, qHash(id.hi, seed));
    }
  };
  // Of an id that chat_store::isChatId accepts.
  static IdBits _bits(const QString& id);

  std::unordered_map<QString, QSet<IdBits>, KeyHash> _idSets;
  QHash<QString, qsizetype> _lineCounts;
  QSet<QString> _torn;  // logs that may end in part of a line (a write cut short)
  // Each log as this store knows it; the index records them, and a log found otherwise at open is
  // rebuilt.
  std::map<QString, LogMark> _logMarks;
  std::map<QString, LogMark> _indexedMarks;  // what the index on the disk recorded
  // What the index writes on the worker record, by their number.
  std::map<quint64, std::map<QString, LogMark>> _outMarks;
  quint64 _indexGen = 0;     // the number of the last index made
  quint64 _writtenGen = 0;   // of the newest index known to be on the disk
  int _indexesOut = 0;       // index writes on the worker
  bool _indexAgain = false;  // a prompt write waits for the one on the worker
  bool _indexDirty = false;
  TimerHandle _indexTimer;
  quint64 _outboxGen = 0;  // the number of the last outbox made
  int _outboxesOut = 0;    // outbox writes on the worker
  bool _outboxDirty = false;
  TimerHandle _outboxTimer;
  std::shared_ptr<int> _life = std::make_shared<int>(0);  // for what the worker answers after the store went
  // The log files' and the index's writers, shared with the worker: their writes and the UI thread's
  // take turns.
  struct Appender;
  struct WholeWriter;
  std::shared_ptr<Appender> _appender;
  std::shared_ptr<WholeWriter> _indexWriter;
  std::shared_ptr<WholeWriter> _outboxWriter;
  QSet<QString> _aside;             // logs the worker has lines for
  std::unique_ptr<Worker> _worker;  // last: joined first when the store goes
};
