#include "app/ui/picture_worker.h"

#include <QCoreApplication>
#include <memory>

#include "app/core/resets.h"

namespace {

std::unique_ptr<Worker>& held() {
  static std::unique_ptr<Worker> worker;
  return worker;
}

void letGo() {
  held().reset();
}

[[maybe_unused]] const bool kRegistered = resets::add(&letGo);

}  // namespace

Worker& picture_worker::worker() {
  std::unique_ptr<Worker>& w = held();
  if (!w) {
    // Joined while the application still stands: a caller still waiting hears of it through its loop.
    static const bool routine = (qAddPostRoutine(&letGo), true);
    (void)routine;
    w = std::make_unique<Worker>();
  }
  return *w;
}

namespace {

// The worker's turn, made outside the coroutine that awaits it: its frame holds only the task.
QCoro::Task<std::optional<picture_read::Read>> readOn(QByteArray bytes, bounds::PictureBound bound,
                                                      QSize shown) {
  return picture_worker::worker().compute(
      [bytes = std::move(bytes), bound, shown] { return picture_read::read(bytes, bound, shown); });
}

// Owner-less: it holds values only; its caller awaits it through alive().
QCoro::Task<picture_read::Read> answered(QCoro::Task<std::optional<picture_read::Read>> reading) {
  std::optional<picture_read::Read> read = co_await std::move(reading);
  if (read) co_return std::move(*read);
  picture_read::Read stopped;
  stopped.refusal = QStringLiteral("stopped");
  co_return stopped;
}

}  // namespace

QCoro::Task<picture_read::Read> picture_worker::read(QByteArray bytes, bounds::PictureBound bound,
                                                     QSize shown) {
  return answered(readOn(std::move(bytes), bound, shown));
}
