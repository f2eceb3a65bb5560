// Where item art is painted: at once, or on one background thread.
#include "app/scene/textures_jobs.h"

#include "app/core/worker.h"

namespace {

class InlineWorker final : public ArtWorker {
 public:
  void post(std::function<void()> job) override { job(); }
  bool runsInline() const override { return true; }
};

class ThreadWorker final : public ArtWorker {
 public:
  // One worker: arrivals are seconds apart, and a second thread would only fight the frame for a core.
  // Its going drops the jobs not yet begun and joins the one running.
  void post(std::function<void()> job) override { _worker.post(std::move(job)); }
  bool runsInline() const override { return false; }

 private:
  Worker _worker;
};

}  // namespace

std::unique_ptr<ArtWorker> ArtWorker::inlineWorker() {
  return std::make_unique<InlineWorker>();
}

std::unique_ptr<ArtWorker> ArtWorker::thread() {
  return std::make_unique<ThreadWorker>();
}
