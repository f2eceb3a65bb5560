// How a control follows a model it does not know: a subscription function, and a plain notifier.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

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
