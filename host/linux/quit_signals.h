// Ending the host by a signal (SIGTERM when the desktop session or a script ends it, SIGINT, SIGHUP) the way
// closing its window ends it: the event loop quits, so the app closes and writes what it still holds.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
 public:
  // The first of those signals quits the application's event loop; the handlers then return to the
  // default, so a second one ends the process at once should the orderly end hang.
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Whether the handlers are in place (a pipe could be made).
  bool installed() const { return _notifier != nullptr; }

 private:
  QSocketNotifier* _notifier = nullptr;
};
