// The live share's media stack on GStreamer: a capture pipeline per share, and per connection a pipeline
// around webrtcbin with libnice (VP8). Pictures leave the streaming threads through appsinks and reach the
// renderers on the UI thread.
#pragma once

#include <QString>
#include <memory>

#include "app/services/live_media.h"

// Where captures come from: the screens and titled windows of this desktop, each as a GStreamer source.
// X11 is built here (live_sources_x11.cpp); a Windows list would sit behind the same interface.
class CaptureSources {
 public:
  virtual ~CaptureSources() = default;
  // Throws on failure.
  virtual QList<ShareSource> list() = 0;
  // A launch fragment that produces raw video of the source; throws for a source it does not know.
  virtual QString element(const ShareSource& source) = 0;
};

// The screens and titled windows of the X11 display the app runs on (ximagesrc).
std::shared_ptr<CaptureSources> x11CaptureSources();

struct GstLiveOptions {
  // Gather on 127.0.0.1 only (tests and benchmarks: nothing leaves the machine).
  bool loopbackOnly = false;
  // When set, every capture is this launch fragment instead of the chosen source (tests, benchmarks).
  QString testSource;
  std::shared_ptr<CaptureSources> sources;  // none: the X11 list
};

class GstLiveMedia final : public LiveMedia {
 public:
  explicit GstLiveMedia(GstLiveOptions options = {});
  // Whether the elements a connection needs are installed (webrtcbin, nice, VP8, appsrc/appsink).
  static bool available(QString* missing = nullptr);

  QCoro::Task<QList<ShareSource>> sources() override;
  std::unique_ptr<LiveCapture> capture(const ShareSource& source, VideoRenderer& local) override;
  std::shared_ptr<LivePeer> sender(LiveCapture& capture, const PeerConfig& config) override;
  std::shared_ptr<LivePeer> receiver(VideoRenderer& renderer, const PeerConfig& config) override;

 private:
  GstLiveOptions _options;
};
