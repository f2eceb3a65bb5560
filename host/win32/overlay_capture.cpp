// The Overlay's captures: one at a time, each on a worker thread of its own, answered on the UI thread.
#include <windows.h>

#include <objbase.h>

#include <limits>

#include "host/win32/capture.h"
#include "host/win32/overlay.h"

namespace {

struct CaptureThreadArgs {
  std::shared_ptr<Overlay::CaptureJob> job;
  int32_t id = 0;
  HWND window = nullptr;
};

DWORD WINAPI captureThreadMain(void* param) {
  std::unique_ptr<CaptureThreadArgs> args(static_cast<CaptureThreadArgs*>(param));
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  Overlay::CaptureJob& job = *args->job;
  job.ok = captureScreenRegion({job.left, job.top, job.right, job.bottom}, job.maxW, job.quality, job.bytes);
  if (com) CoUninitialize();
  // The job's answer stays in the job table; this thread only lets go of its share of the job.
  PostMessageW(args->window, kCaptureDoneMessage, static_cast<WPARAM>(args->id), 0);
  return 0;
}

int32_t saturated(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

void answerNull(ReplyPtr& reply) {
  if (reply) reply->send(engine::MethodReply::success(engine::Value()));
}

}  // namespace

void Overlay::_acceptCapture(int32_t x, int32_t y, int32_t w, int32_t h, int32_t maxW, int32_t quality,
                             ReplyPtr reply) {
  auto job = std::make_shared<CaptureJob>();
  job->left = x;
  job->top = y;
  job->right = saturated(static_cast<int64_t>(x) + w);
  job->bottom = saturated(static_cast<int64_t>(y) + h);
  job->maxW = maxW;
  job->quality = quality;
  int32_t id = 0;
  {
    std::lock_guard<std::mutex> hold(_lock);
    if (!_captureBusy) {
      _captureBusy = true;
      _jobCounter = _jobCounter == std::numeric_limits<int32_t>::max() ? 1 : _jobCounter + 1;
      id = _jobCounter;
      job->reply = std::move(reply);
      _captureJobs[id] = job;
    }
  }
  if (!id) {
    answerNull(reply);  // one capture at a time; the running one goes on
    return;
  }
  auto* args = new CaptureThreadArgs{job, id, _window};
  HANDLE thread = CreateThread(nullptr, 0, captureThreadMain, args, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
    return;
  }
  // No worker: the call is answered all the same and the next one may run.
  delete args;
  _finishCapture(id);
}

void Overlay::_finishCapture(int32_t id) {
  std::shared_ptr<CaptureJob> job;
  {
    std::lock_guard<std::mutex> hold(_lock);
    auto it = _captureJobs.find(id);
    if (it != _captureJobs.end()) {
      job = it->second;
      _captureJobs.erase(it);
    }
    _captureBusy = false;
  }
  if (!job || !job->reply) return;
  ReplyPtr reply = std::move(job->reply);
  if (job->ok) {
    reply->send(engine::MethodReply::success(engine::Value::bytes(job->bytes)));
  } else {
    answerNull(reply);
  }
}

void Overlay::_dropCaptures() {
  std::map<int32_t, std::shared_ptr<CaptureJob>> jobs;
  {
    std::lock_guard<std::mutex> hold(_lock);
    jobs.swap(_captureJobs);
  }
  // Their answers are dropped here, on the UI thread, even when a worker still holds its job.
  for (auto& [id, job] : jobs)
    job->reply.reset();
}
