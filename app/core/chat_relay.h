// Chat messages, delivery and read receipts and typing signals over the socket, with the chat outbox.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/chat_store.h"
#include "app/core/clock.h"
#include "app/core/event_stream.h"
#include "app/core/json.h"
#include "app/core/kinds.h"

class SecureRandom;
struct Runtime;

enum class ChatEventType { changed, message, error, typing };

struct ChatEvent {
  ChatEventType type = ChatEventType::changed;
  QString key;  // the conversation's key
  qint64 from = 0;
  QString code;  // a refusal's code as the server sent it
  QString message;
  ErrorCode known = ErrorCode::unknown;  // the same code as this app knows it
};

// A send refused before anything was stored; `message` is the sentence the user sees.
class ChatError : public std::exception {
 public:
  explicit ChatError(QString msg) : message(std::move(msg)), _what(message.toStdString()) {}
  const char* what() const noexcept override { return _what.c_str(); }
  QString message;

 private:
  std::string _what;
};

class ChatRelay {
 public:
  using SendFn = std::function<bool(const Json&)>;
  using OthersFn = std::function<QList<qint64>(const Conv&)>;

  static constexpr qint64 resendGap = 8'000;    // ms between two sends of one entry through onOnline
  static constexpr qint64 typingShown = 4'000;  // ms a received typing signal counts
  static constexpr qint64 typingEvery = 2'000;  // ms between my typing signals in one conversation
  static constexpr qint64 tooManyRetry = 5'000;

  // convOthers: the other participants of a conversation; send: one message over the open socket,
  // false when none is open.
  ChatRelay(OthersFn convOthers, SendFn send, Runtime& runtime);
  ChatRelay(const ChatRelay&) = delete;
  ChatRelay& operator=(const ChatRelay&) = delete;

  std::shared_ptr<ChatStore> store;  // the signed-in user's store; none while signed out or it opens
  qint64 myId = 0;

  // The store of this user is on its way: what arrives for it until opened (chats, their answers and
  // receipts, a connect, who came online) waits, in the order it came. What waited for another user, or
  // for the same one before, is dropped: nothing was confirmed for it, so the server still owes it.
  void opening(qint64 uid);
  // The store opening() waited for: the relay takes it and handles what waited, in order. A store of
  // another user than the one waited for, or waited for no more, is not taken (false).
  bool opened(std::shared_ptr<ChatStore> opened);
  // Whether the signed-in user's store is on its way.
  bool storeOpening() const { return _openingFor != 0 && _openingFor == myId && !store; }
  // How a chat that waited is handled once the store is open: as its owner handles one that arrives
  // (onChat when unset), so that it is told as any other.
  std::function<void(const Json&)> heldChat;

  // Stores the message and its outbox entry and tries to send it; throws ChatError.
  ChatMsg sendText(const Conv& conv, const QString& text);
  bool resend(const QString& key, const QString& id);
  // Raises my read marker to the newest message; answers whether a read receipt went out.
  bool markRead(const QString& key);
  void typing(const Conv& conv);
  // Who types in the conversation now, in id order. A mark that lapses is dropped on the clock and told
  // by a typing event.
  QList<qint64> typingIn(const QString& key) const;
  MsgStatus status(const ChatMsg& msg) const;
  // How many other members have not read my message.
  int unreadMarker(const QString& key, const ChatMsg& msg) const;
  qint64 totalUnread() const;
  // Everyone still owed a chat or a read receipt.
  std::set<qint64> probeTargets() const;

  // After each connect: sends every entry the server has not acknowledged; answers how many went out.
  int onConnected();
  // Users came online: resends what they are owed, each entry at most once in resendGap.
  int onOnline(const QList<qint64>& uids);

  std::optional<ChatMsg> onChat(const Json& msg);
  void onChatAck(const Json& msg);
  void onChatGot(const Json& msg);
  void onChatErr(const Json& msg);
  void onChatRead(const Json& msg);
  void onChatReadAck(const Json& msg);
  void onTyping(const Json& msg);

  [[nodiscard]] EventStream<ChatEvent>::Subscription listen(std::function<void(const ChatEvent&)> fn) {
    return _events.listen(std::move(fn));
  }

  // Whether a retry is waiting: after "too_many", or for entries put off by onOnline.
  bool retryArmed() const { return _retryConnect.active() || _retryOnline.active(); }

 private:
  // Sends the outbox entry of that id and records the try.
  bool _sendChat(const QString& id, const std::optional<QList<qint64>>& to = std::nullopt);
  // The two retries keep their own timers, so that neither job drops the other.
  void _retryUnacked(qint64 delayMs);
  void _retryOnlineIn(qint64 delayMs, const QList<qint64>& uids);
  void _emit(ChatEvent event) { _events.publish(event); }
  qint64 _ms() const { return _clock.nowMs(); }
  qint64 _mono() const { return _clock.monoMs(); }
  bool _signedIn() const { return store && myId != 0; }
  // A read receipt that could not go out is owed to the other members.
  void _oweReceipt(const Conv& conv, qint64 upTo);
  // Drops the typing marks that lapsed, telling each conversation that lost one, and waits for the next.
  void _lapseTyping();
  // Takes a sender's mark out of a conversation; false when there was none.
  bool _dropMark(const QString& key, qint64 from);
  // Arms the lapse for the first mark to lapse, unless one armed already comes no later.
  void _armLapse();

  // What arrived while the store opened, with when (monotonic ms).
  struct Held {
    enum class Kind { chat, chatAck, chatGot, chatErr, chatRead, chatReadAck, connected, online };
    Kind kind;
    Json msg;
    QList<qint64> uids;
    qint64 at = 0;
  };
  // Keeps it for the store on its way; false when no store is.
  bool _hold(Held::Kind kind, const Json& msg, QList<qint64> uids = {});
  void _replay(const Held& held);

  OthersFn _convOthers;
  SendFn _send;
  Clock& _clock;
  Timers& _timers;
  SecureRandom& _secure;

  QHash<QString, qint64> _lastSent;               // message id or "read:" + key -> monotonic ms
  QHash<QString, QHash<qint64, qint64>> _typing;  // key -> user -> shown until (monotonic ms)
  // The same marks, the first to lapse first: a frame or a lapse costs what its own marks cost.
  struct TypingMark {
    qint64 until = 0;
    qint64 from = 0;
    QString key;
    bool operator<(const TypingMark& o) const {
      if (until != o.until) return until < o.until;
      if (from != o.from) return from < o.from;
      return key < o.key;
    }
  };
  std::set<TypingMark> _typingOrder;
  QHash<QString, qint64> _typingSent;
  TimerHandle _typingLapse;
  qint64 _typingDue = 0;  // monotonic ms the lapse is armed for; 0 for none
  EventStream<ChatEvent> _events;
  TimerHandle _retryConnect;
  TimerHandle _retryOnline;
  QHash<QString, QSet<qint64>> _resentTo;
  QHash<QString, QSet<qint64>> _readResentTo;
  qint64 _openingFor = 0;
  std::vector<Held> _held;
  std::optional<qint64> _heardAt;  // of the waiting chat handled now
};
