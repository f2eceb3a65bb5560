/*
 * Turns the session into what views and controls take from it: change notices and bundles of
 * hooks. A store's notices go through one template, which subscribes when a view starts to listen
 * and calls it back only for changes that pass a test. The hooks are closures over a guarded
 * reference to the session, so a control may hold them longer than the session lives. Each closure
 * tests that reference first; without a session it does nothing, answers a default or, for
 * reporting and blocking, throws.
 */
#include "app/screens/screen_context.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/core/runtime.h"
#include "app/state/session.h"

namespace {

// A store's notices that pass the filter; none once the session is gone.
template <class Store, class Change>
Changes filtered(Session& session, const Store& (Session::*store)() const,
                 std::function<bool(const Change&)> pass) {
  // The store is looked up only at the moment of listening, so a Changes value can be built early
  // and used late; with the session gone by then, the listener gets an empty handle.
  QPointer<Session> s(&session);
  return changesOfListen([s, store, pass = std::move(pass)](std::function<void()> fn) {
    if (!s) return std::shared_ptr<void>();
    // shared_ptr<void> still knows how to destroy the Subscription it was made from, so the caller
    // keeps the listening without naming the store's type.
    return std::shared_ptr<void>(std::make_shared<typename Store::Subscription>(
        ((*s).*store)().listen([pass, fn = std::move(fn)](const Change& change) {
          // The change is not handed on: the view learns that something it shows changed and reads
          // the store again.
          if (pass(change)) fn();
        })));
  });
}

// Those of the listed parts only, when some are listed.
template <class Store, class Part>
Changes storeChanges(Session& session, const Store& (Session::*store)() const, std::vector<Part> parts) {
  return filtered<Store, Part>(session, store, [wanted = std::move(parts)](const Part& part) {
    return wanted.empty() || std::ranges::find(wanted, part) != wanted.end();
  });
}

}  // namespace

Changes ScreenContext::changes() const {
  return changesOf(&session, &Session::changed);
}

Changes ScreenContext::accountChanges(std::initializer_list<AccountPart> parts) const {
  return storeChanges(session, &Session::account, std::vector<AccountPart>(parts));
}

Changes ScreenContext::roomChanges(std::initializer_list<RoomPart> parts) const {
  // A person's name and face belong to both lists: a view of either hears them change.
  std::vector<RoomPart> wanted(parts);
  const auto has = [&](RoomPart p) { return std::ranges::find(wanted, p) != wanted.end(); };
  // An empty list means every part and must stay empty; adding people to it would narrow it to
  // people alone. {rooms} becomes {rooms, people}, and a list that already has people is left as
  // it is.
  if ((has(RoomPart::rooms) || has(RoomPart::friends)) && !has(RoomPart::people))
    wanted.push_back(RoomPart::people);
  return storeChanges(session, &Session::roomStore, std::move(wanted));
}

Changes ScreenContext::presenceChanges(std::initializer_list<PresencePart> parts) const {
  return storeChanges(session, &Session::presenceStore, std::vector<PresencePart>(parts));
}

Changes ScreenContext::chatChanges(std::optional<QString> key, std::initializer_list<ChatPart> parts) const {
  return filtered<ChatListStore, ChatChange>(
      session, &Session::chatStore, [key, wanted = std::vector<ChatPart>(parts)](const ChatChange& c) {
        // Unlike the other stores' notices, an empty list passes nothing here, because the part
        // must be among those listed.
        return std::ranges::find(wanted, c.part) != wanted.end() && (!key || c.concerns(*key));
      });
}

Changes ScreenContext::itemChanges(std::optional<qint64> room, std::initializer_list<ItemPart> parts) const {
  return filtered<ItemNotices, ItemChange>(
      session, &Session::itemNotices, [room, wanted = std::vector<ItemPart>(parts)](const ItemChange& c) {
        return (wanted.empty() || std::ranges::find(wanted, c.part) != wanted.end()) &&
               (!room || c.concerns(*room));
      });
}

VoiceHooks ScreenContext::voiceHooks() const {
  QPointer<Session> s(&session);
  // The item is taken by value, so the coroutine owns it while the voice plays.
  return voice_ui::hooksOf(session.services().voice, [s](StoredItem item) -> QCoro::Task<> {
    if (s) co_await s->playVoice(std::move(item));
  });
}

LocalClock ScreenContext::localClock() const {
  return LocalClock{runtime.clock, zone};
}

StatusHooks ScreenContext::statusHooks() const {
  Session::Ref s = session.ref();
  StatusHooks hooks;
  hooks.status = [s] { return s ? s->myStatus() : Status::online; };
  // Only busy and do-not-disturb carry an end time, and only while they last.
  hooks.until = [s]() -> qint64 {
    if (!s) return 0;
    // Zero means no end time, and is also the answer without a session.
    return UserStatus::hasUntil(s->myStatus()) ? s->statusUntil() : 0;
  };
  hooks.setStatus = [s](Status status) -> QCoro::Task<> {
    if (s) co_await s->setStatus(status);
  };
  hooks.toast = [s](const QString& text) {
    if (s) s->toast(text);
  };
  hooks.changes = accountChanges({AccountPart::user, AccountPart::status});
  // The clock is kept by address, not copied, so the runtime must outlive whoever holds these
  // hooks.
  hooks.clock = &runtime.clock;
  hooks.zone = zone;
  return hooks;
}

ReportHooks ScreenContext::reportHooks() const {
  Session::Ref s = session.ref();
  ReportHooks h;
  h.report = [s](ReportArgs a) -> QCoro::Task<> {
    // Returning quietly would look like a report that went, so the lost session is thrown as a
    // failure.
    if (!s) throw std::runtime_error("signed out");
    co_await s->api().report(a);
  };
  h.block = [s](qint64 id) -> QCoro::Task<> {
    if (!s) throw std::runtime_error("signed out");
    co_await s->api().blockAdd(id);
  };
  h.refreshFriends = [s]() -> QCoro::Task<> {
    if (s) co_await s->refreshFriends(true);
  };
  h.toast = [s](const QString& text) {
    if (s) s->toast(text);
  };
  return h;
}
