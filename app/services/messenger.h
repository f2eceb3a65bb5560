// The named channels between the app and its host, the app's end: calls to the host with their answers,
// and the app's handlers of the host's calls. The running engine installs the one messenger of the process;
// tests put a fake host behind one of their own.
#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>
#include <string>

#include "engine/value.h"

class Messenger {
 public:
  enum class Outcome {
    answered,   // the other side replied; the bytes are the reply
    noHandler,  // nothing listens on that channel
    dropped,    // the call went unanswered (the other side let it go, or went away)
  };
  struct Answer {
    Outcome outcome = Outcome::dropped;
    engine::Bytes bytes;
  };
  using Done = std::function<void(Answer)>;

  // The pending answer of one call from the host. Copies share it; it is given once, and when the last
  // copy goes without an answer the call ends dropped.
  class Reply {
   public:
    Reply() = default;
    explicit Reply(Done done);
    void send(engine::Bytes bytes) const;
    void drop() const;
    bool pending() const;

   private:
    struct State;
    std::shared_ptr<State> _state;
  };
  using Handler = std::function<void(const engine::Bytes& message, Reply reply)>;

  virtual ~Messenger();

  // Calls the host; done runs exactly once on the UI thread, possibly before send returns.
  virtual void send(const std::string& channel, engine::Bytes message, Done done) = 0;
  // The app's handler of the host's calls on a channel, in place of any earlier one; an empty one removes it.
  virtual void setHandler(const std::string& channel, Handler handler) = 0;

  // The messenger of the process, or null while no engine runs.
  static Messenger* current();
  // Returns the one before; null removes it.
  static Messenger* install(Messenger* messenger);

  // send() of the current messenger, awaited; without one the answer is noHandler.
  static QCoro::Task<Answer> call(std::string channel, engine::Bytes message);
};
