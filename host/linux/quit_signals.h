// Ending the host by a signal (SIGTERM when the desktop session or a script ends it, SIGINT, SIGHUP) the way
// closing its window ends it: the event loop quits, so the app closes and writes what it still holds.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
 public:
  // Takes those signals over for the rest of the process: from now on each is only noted. Called first
  // thing, so that a quit asked for while the app still loads is kept rather than ending the process; later
  // calls do nothing. False when no pipe could be made (the signals keep their default action then).
  static bool install();

  // Listens (installing first if need be): the first signal, noted before or after, quits the application's
  // event loop once it runs. Made just before the loop runs and gone once it returns, so that a signal
  // during the quit or the teardown after it is ignored, never the default action.
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Whether the handlers are in place (a pipe could be made).
  bool installed() const { return _notifier != nullptr; }
  // Whether a quit was asked for while it listened.
  bool asked() const { return _asked; }

 private:
  QSocketNotifier* _notifier = nullptr;
  bool _asked = false;
};
