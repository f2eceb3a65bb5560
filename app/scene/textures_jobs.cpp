// Where item art is painted: at once, or on one background thread.
#include "app/scene/textures_jobs.h"

#include <QThreadPool>

namespace {

class InlineWorker final : public ArtWorker {
 public:
  void post(std::function<void()> job) override { job(); }
  bool runsInline() const override { return true; }
};

class ThreadWorker final : public ArtWorker {
 public:
  ThreadWorker() {
    // One thread: arrivals are seconds apart, and a second would only fight the frame for a core.
    _pool.setMaxThreadCount(1);
  }
  ~ThreadWorker() override {
    _pool.clear();
    _pool.waitForDone();
  }
  void post(std::function<void()> job) override { _pool.start(std::move(job)); }
  bool runsInline() const override { return false; }

 private:
  QThreadPool _pool;
};

}  // namespace

std::unique_ptr<ArtWorker> ArtWorker::inlineWorker() {
  return std::make_unique<InlineWorker>();
}

std::unique_ptr<ArtWorker> ArtWorker::thread() {
  return std::make_unique<ThreadWorker>();
}
