/*
 * Holds the process's one messenger pointer, which it does not own, and turns the callback style
 * of send() into an awaitable answer. Copies of a Reply share one State. Whichever comes first of
 * send(), drop() and the State's destructor uses up the callback, and the others then do nothing.
 */
#include "app/services/messenger.h"

#include <utility>

#include "app/core/latch.h"
#include "app/core/resets.h"

namespace {

Messenger*& slot() {
  static Messenger* current = nullptr;
  return current;
}

[[maybe_unused]] const bool kRegistered = resets::add([] { slot() = nullptr; });

}  // namespace

struct Messenger::Reply::State {
  Done done;
  ~State() {
    if (done) std::exchange(done, {})(Answer{Outcome::dropped, {}});
  }
};

Messenger::Reply::Reply(Done done) : _state(std::make_shared<State>()) {
  _state->done = std::move(done);
}

void Messenger::Reply::send(engine::Bytes bytes) const {
  if (!pending()) return;
  // The callback is emptied before it runs, so a send() or drop() made from inside it finds
  // nothing pending.
  std::exchange(_state->done, {})(Answer{Outcome::answered, std::move(bytes)});
}

void Messenger::Reply::drop() const {
  if (!pending()) return;
  std::exchange(_state->done, {})(Answer{Outcome::dropped, {}});
}

bool Messenger::Reply::pending() const {
  return _state && bool(_state->done);
}

Messenger::~Messenger() = default;

Messenger* Messenger::current() {
  return slot();
}

Messenger* Messenger::install(Messenger* messenger) {
  return std::exchange(slot(), messenger);
}

QCoro::Task<Messenger::Answer> Messenger::call(std::string channel, engine::Bytes message) {
  Messenger* m = current();
  if (!m) co_return Answer{Outcome::noHandler, {}};
  Latch<Answer> answer;
  m->send(channel, std::move(message), [answer](Answer a) { answer.set(std::move(a)); });
  co_return co_await answer;
}
