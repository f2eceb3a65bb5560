#include "host/linux/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// A handler may only write to a file: the event loop hears the pipe and quits.
int gPipe[2] = {-1, -1};

void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

void closePipe() {
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  _notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(_notifier, &QSocketNotifier::activated, this, [] {
    char drained[16];
    while (::read(gPipe[0], drained, sizeof drained) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int s : kSignals)
    ::sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  if (!_notifier) return;
  for (const int s : kSignals)
    std::signal(s, SIG_DFL);
  delete _notifier;
  _notifier = nullptr;
  closePipe();
}
