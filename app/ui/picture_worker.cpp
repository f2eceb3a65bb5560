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

// Owner-less: it holds values only; its caller awaits it through alive().
QCoro::Task<picture_read::Read> picture_worker::read(QByteArray bytes, bounds::PictureBound bound,
                                                     QSize shown) {
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  auto reading = worker().compute([bytes, bound, shown] { return picture_read::read(bytes, bound, shown); });
  std::optional<picture_read::Read> read = co_await std::move(reading);
  if (read) co_return std::move(*read);
  picture_read::Read stopped;
  stopped.refusal = QStringLiteral("stopped");
  co_return stopped;
}
