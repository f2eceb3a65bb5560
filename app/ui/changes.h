// How a control follows a model it does not know: a subscription function, and a plain notifier.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

// changes(context, fn): fn runs after every change of the model while context lives.
using Changes = std::function<void(QObject* context, std::function<void()> fn)>;

// The changes that a QObject signals, for instance a session's `changed`.
template <class Sender, class Signal>
Changes changesOf(Sender* sender, Signal signal) {
  QPointer<Sender> s(sender);
  return [s, signal](QObject* context, std::function<void()> fn) {
    if (s) QObject::connect(s.data(), signal, context, std::move(fn));
  };
}

// Holds what a listener keeps (a subscription) for as long as its context lives.
class HeldForContext : public QObject {
 public:
  HeldForContext(QObject* context, std::shared_ptr<void> held) : QObject(context), _held(std::move(held)) {}

 private:
  std::shared_ptr<void> _held;
};

// The changes told through a listen function, which takes fn and answers what keeps it listening (null when
// the model is gone); that lasts as long as the context.
using Listen = std::function<std::shared_ptr<void>(std::function<void()> fn)>;
inline Changes changesOfListen(Listen listen) {
  return [listen = std::move(listen)](QObject* context, std::function<void()> fn) {
    if (std::shared_ptr<void> held = listen(std::move(fn))) new HeldForContext(context, std::move(held));
  };
}

// The changes of several models: fn runs after a change of any of them.
inline Changes anyOf(std::initializer_list<Changes> all) {
  std::vector<Changes> list(all);
  return [list](QObject* context, std::function<void()> fn) {
    for (const Changes& c : list)
      if (c) c(context, fn);
  };
}

// A model's "something changed" in its plainest form.
class Notifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  void notify() { emit changed(); }
  Changes changes() { return changesOf(this, &Notifier::changed); }

 signals:
  void changed();
};
