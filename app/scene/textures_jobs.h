// Where item art is painted: on a worker thread in the app, so that no frame waits for it, or at once
// where the caller must see it at once (tests, tools).
#pragma once

#include <functional>
#include <memory>

class ArtWorker {
 public:
  virtual ~ArtWorker() = default;
  // Runs the job now or later; a job takes values only and never touches the scene.
  virtual void post(std::function<void()> job) = 0;
  // Whether post runs the job before it returns.
  virtual bool runsInline() const = 0;

  static std::unique_ptr<ArtWorker> inlineWorker();
  // One background thread; its destructor drops the jobs not yet begun and waits for the one running.
  static std::unique_ptr<ArtWorker> thread();
};
