// Turns incoming chats and items into desktop notification posts: one bucket per key, dedupe, gaps.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

struct Runtime;

enum class NotifKind { chat, throws, missed };

struct NotifLine {
  QString fromName;  // "" in the missed summary
  QString text;
  qint64 ts = 0;  // Unix ms

  bool operator==(const NotifLine&) const = default;
};

struct NotifPost {
  qint64 id = 0;  // idFor(key): a new post of a key replaces the one shown
  QString key;
  NotifKind kind = NotifKind::chat;
  QString title;
  QList<NotifLine> lines;  // oldest first, at most maxLines
  qint64 count = 0;        // events added to the bucket since it was made
  bool alert = false;      // false: update the shown post quietly, or show nothing
  bool group = false;      // a room's chat: the sender's name belongs in the text
  QString payload;         // what a tap opens

  // The last line (with its sender for a group chat) and " (+n)" for the events before it.
  QString summary() const;
};

struct NotifOpts {
  bool group = false;
  std::optional<QString> payload;  // the key when none
};

class NotifBook {
 public:
  explicit NotifBook(Runtime& runtime);

  std::function<qint64()> now;  // Unix ms; the runtime's wall clock
  qint64 missedAfter = 600'000;
  qint64 keyGap = 3'000;
  qint64 anyGap = 1'500;
  qsizetype maxLines = 6;

  // ts <= 0 means now; eventId "" skips the duplicate test. None for a duplicate.
  std::optional<NotifPost> add(const QString& eventId, const QString& key, NotifKind kind,
                               const QString& text, const QString& title, qint64 ts, const QString& fromName,
                               const NotifOpts& opts = {});
  // The id to withdraw, none when the key held nothing.
  std::optional<qint64> clear(const QString& key);
  QList<qint64> clearWhere(const std::function<bool(const QString&)>& test);
  QList<qint64> clearAll();
  // Bucket keys in the order they were made, then "missed" while the summary holds anything.
  QStringList keys() const;

  static QString roomKey(qint64 room);
  static QString chatKey(const QString& convKey);
  // FNV-1a (32 bit) over the key's UTF-16 units, modulo 1e9, plus 100,000.
  static qint64 idFor(const QString& key);

 private:
  struct Bucket {
    QString title;
    QList<NotifLine> lines;
    qint64 count = 0;
    qint64 lastAlert = kNever;
  };
  static constexpr qint64 kNever = -(qint64(1) << 50);
  static constexpr qsizetype kSeenMax = 1000;

  NotifPost _missedPost(qint64 t) const;

  QStringList _order;  // bucket keys in insertion order
  QHash<QString, Bucket> _buckets;
  std::deque<QString> _seenOrder;
  QSet<QString> _seen;
  qint64 _lastAlert = kNever;
  qint64 _missedChats = 0;
  qint64 _missedThrows = 0;
  QStringList _missedNames;  // in first-seen order, no repeats
};
