// The item store's records (a stored item, an outbox row) with their strict file readers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/core/bounds.h"
#include "app/core/envelope.h"
#include "app/core/json.h"
#include "app/core/kinds.h"

class SecureRandom;

// An item id that does not have the item id form, or an outbox row of an unknown type.
class BadItemId : public std::runtime_error {
 public:
  BadItemId();
  static QString text();  // "잘못된 물건 id"
};

// A file of the store that cannot be read as its record: a value of the wrong JSON type.
class StoreReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A thrown item as the store keeps it. A value: change it through copyWith.
struct StoredItem {
  QString id;
  qint64 owner = 0;  // the account that stored it
  qint64 room = 0;
  QString roomName;
  WireKind<ItemKind> kind;
  qint64 from = 0;  // equal to owner for an item this account sent
  qint64 to = 0;    // the first recipient
  QString fromName;
  QString toName;
  QString paper;
  QString text;
  qint64 createdAt = 0;              // Unix s
  qint64 openedAt = 0;               // Unix s, 0 while not opened
  qint64 deliveredAt = 0;            // Unix s, 0 while not delivered
  QString image;                     // media file name in "items", "" when none
  QString error;                     // the server's refusal, "" otherwise
  QList<qint64> tos;                 // every recipient when there are two or more, else empty
  QMap<qint64, qint64> deliveredTo;  // recipient → Unix s
  QMap<qint64, qint64> openedBy;     // recipient → Unix s
  std::optional<Envelope> env;
  qint64 dur = 0;  // voice clip, ms

  struct Changes {
    std::optional<qint64> openedAt{};
    std::optional<qint64> deliveredAt{};
    std::optional<QString> image{};
    std::optional<QString> error{};
    std::optional<QMap<qint64, qint64>> deliveredTo{};
    std::optional<QMap<qint64, qint64>> openedBy{};
  };
  StoredItem copyWith(const Changes& c) const;

  // The recipients in tos, in order, found in neither deliveredTo nor openedBy.
  QList<qint64> undeliveredTos() const;
  bool mine() const { return from == owner; }

  Json toJson() const;
  // Strict: a value of the wrong type throws StoreReadError.
  static StoredItem fromJson(const Json& j);
  // The item of a file's bytes as fromJson reads it; none when they are not UTF-8 JSON of an object.
  static std::optional<StoredItem> fromBytes(const QByteArray& bytes);
  bool operator==(const StoredItem&) const = default;
};

// One outbox row: a throw still owed to recipients ("item") or an open receipt not yet delivered ("open").
struct OutEntry {
  WireKind<OutType> type;
  QString id;
  qint64 owner = 0;
  qint64 target = 0;  // "item": the first recipient; "open": the item's sender
  qint64 room = 0;
  qint64 tries = 0;
  qint64 lastTry = 0;                    // Unix s, 0 before the first reason update
  WireKind<UndeliveredReason> reason;    // none, a known reason or the server's text as it came
  std::optional<QList<qint64>> pending;  // recipients still owed, for an item to several people

  struct Changes {
    std::optional<qint64> tries{};
    std::optional<qint64> lastTry{};
    std::optional<WireKind<UndeliveredReason>> reason{};
    std::optional<QList<qint64>> pending{};  // given: the row owes exactly these
  };
  OutEntry copyWith(const Changes& c) const;

  QString key() const { return kinds::wire(type) + u'-' + id; }

  Json toJson() const;
  // Strict like StoredItem::fromJson; "pending" is none for anything but a list.
  static OutEntry fromJson(const Json& j);
  bool operator==(const OutEntry&) const = default;
};

namespace item_store {

// "^i-[0-9a-f]{32}$", case-sensitive.
const QRegularExpression& itemIdRe();
bool isItemId(const QString& id);
// "i-" and 16 bytes of the secure source as lower-case hexadecimal.
QString newItemId(SecureRandom& secure);

// File extension of a voice clip's media type (".webm", ".ogg", ".wav", ".mp3", else ".m4a").
QString extOfMime(const QString& mime);
// Audio media type of a media file name ("audio/webm", ..., else "audio/mp4").
QString mimeOfName(const QString& name);
// From the last "." to the end; ".m4a" when the name has none.
QString extOfName(const QString& name);
// Whole seconds (halves away from zero) as minutes and two-digit seconds: 95400 → "1:35".
QString fmtDur(qint64 ms);
// The extensions the store writes media under.
bool isMediaExt(const QString& ext);

// The most a thrown item's text holds, in code points: a note's text, and any other kind's caption.
inline constexpr qsizetype kNoteChars = bounds::kNoteCodePoints;
inline constexpr qsizetype kCaptionChars = bounds::kCaptionCodePoints;
// The text of an item of this kind as the store keeps it: within what a thrown one may hold, so that no
// layout of it ever meets more than a conforming item's. A text within the bound (a caption's blanks
// around it aside) stays as it came; a longer one keeps its first code points and "…" as the last.
// Each of its graphemes keeps its first text_bound::kGraphemeCodePoints code points.
QString boundedText(ItemKind kind, const QString& text);
// The item's texts as the store keeps them: its text by boundedText, the names of its room and people as
// names and a refusal's words as a sentence (text_bound), whatever a file or another device held.
void boundTexts(StoredItem& item);

}  // namespace item_store
