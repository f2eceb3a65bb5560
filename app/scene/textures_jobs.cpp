// Where item art is painted: at once, or on one background thread.
#include "app/scene/textures_jobs.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class InlineWorker final : public ArtWorker {
 public:
  void post(std::function<void()> job) override { job(); }
  bool runsInline() const override { return true; }
};

class ThreadWorker final : public ArtWorker {
 public:
  // One thread: arrivals are seconds apart, and a second would only fight the frame for a core. A thread
  // of its own, joined here: a pool's thread says it is done before it has ended.
  ThreadWorker() : _thread([this] { _run(); }) {}
  ~ThreadWorker() override {
    {
      std::lock_guard guard(_lock);
      _jobs.clear();
      _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
  }
  void post(std::function<void()> job) override {
    {
      std::lock_guard guard(_lock);
      _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
  }
  bool runsInline() const override { return false; }

 private:
  void _run() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock guard(_lock);
        _wake.wait(guard, [this] { return _stopping || !_jobs.empty(); });
        if (_stopping) return;
        job = std::move(_jobs.front());
        _jobs.pop_front();
      }
      job();
    }
  }

  std::mutex _lock;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _jobs;
  bool _stopping = false;
  std::thread _thread;  // last: it starts once the rest is there
};

}  // namespace

std::unique_ptr<ArtWorker> ArtWorker::inlineWorker() {
  return std::make_unique<InlineWorker>();
}

std::unique_ptr<ArtWorker> ArtWorker::thread() {
  return std::make_unique<ThreadWorker>();
}
