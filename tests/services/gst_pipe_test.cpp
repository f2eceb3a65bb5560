// A pipeline's streaming threads are its own: each of its tasks runs on a thread that is joined when the
// task stops, so a pipeline that has stopped leaves no thread behind, not even one on its way out.
#include <gtest/gtest.h>

#include <memory>

#include "app/services/gst_pipe.h"
#include "tests/support/spin.h"

TEST(GstPipe, ItsStreamingThreadsEndWithIt) {
  const struct {
    const char* what;
    const char* description;
    int tasks;  // the source's and each queue's
    bool toTheEnd;
  } cases[] = {
      {"run to its end", "audiotestsrc num-buffers=20 ! queue ! fakesink sync=false", 2, true},
      {"stopped while it plays", "audiotestsrc is-live=true ! queue ! queue ! fakesink", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = gst::streamThreads();
    auto pipe = std::make_unique<GstPipe>(QString::fromUtf8(c.description));
    bool ended = false;
    pipe->setHandler([&](const PipeEvent& e) { ended = ended || e.kind == PipeEvent::Kind::end; });
    pipe->play();
    // A task's thread stays while the task is paused after the end of the stream.
    ASSERT_TRUE(spinUntil([&] { return gst::streamThreads() - before == c.tasks && (ended || !c.toTheEnd); }))
        << gst::streamThreads() - before << " threads";
    pipe.reset();
    EXPECT_EQ(gst::streamThreads(), before) << "every streaming thread joined";
  }
}
