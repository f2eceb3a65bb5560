#include "host/linux/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// A handler may only write to a file: the event loop hears the pipe. It stays open for the process's life,
// as the handlers stay; once nobody reads it, a full pipe only drops the byte.
int gPipe[2] = {-1, -1};

void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool QuitSignals::install() {
  if (gPipe[0] >= 0) return true;
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return false;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : kSignals)
    ::sigaction(s, &action, nullptr);
  return true;
}

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (!install()) return;
  _notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(_notifier, &QSocketNotifier::activated, this, [this] {
    char drained[16];
    while (::read(gPipe[0], drained, sizeof drained) > 0) {
    }
    if (std::exchange(_asked, true)) return;
    QCoreApplication::quit();
  });
}

QuitSignals::~QuitSignals() {
  delete _notifier;
  _notifier = nullptr;
}
