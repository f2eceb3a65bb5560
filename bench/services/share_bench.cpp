// The live share at 1280x720 from the test source: capture alone against capture, VP8 encode, webrtcbin
// over 127.0.0.1 and decode in one process (frames a second, CPU per frame, share of one core); and the
// region share's path from a screen picture to the frame message against the message alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

#include "app/core/json.h"
#include "app/services/gst_live_media.h"
#include "app/services/screen_share.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kSeconds = 4;
// The source is live and paced at 15 frames a second, so a window of 4 seconds holds about 60
// frames however fast the machine is.
const QString kSource = QStringLiteral(
    "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=15/1");

// RUSAGE_SELF adds up all threads of the process, so work done on the media pipeline's own threads
// is counted too.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Keeps this thread's events running while it waits, so queued callbacks and coroutines can move
// on. The condition is asked once more at the end, so one that comes true just as the deadline
// passes still counts.
bool spin(const std::function<bool()>& done, int ms) {
  const QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  return done();
}

// Frames of one renderer over kSeconds after its first frame, with the process's CPU time meanwhile.
void measure(benchmark::State& state, const VideoRenderer& renderer) {
  // Start-up and connecting stay outside the measured window: counting begins once a first frame
  // is there, and after 20 seconds without one the run is marked as failed.
  if (!spin([&] { return renderer.frames() > 0; }, 20'000)) {
    state.SkipWithError("no picture");
    return;
  }
  const qint64 frames0 = renderer.frames();
  const double cpu0 = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  // The deadline lies a second past the window, so normally the wall clock ends the wait. The
  // rates below divide by the time really elapsed, as the last round of events may run over.
  spin([&] { return wall.elapsed() >= kSeconds * 1000; }, kSeconds * 1000 + 1000);
  const double seconds = double(wall.elapsed()) / 1000.0;
  const double frames = double(renderer.frames() - frames0);
  const double cpu = cpuSeconds() - cpu0;
  // The time reported is CPU seconds per frame, not wall time. With 60 frames and 1.2 s of CPU in
  // 4 s it is 0.02 s, shown as 20 ms, beside 15 fps and 30% of a core. Without frames it is 0
  // rather than a division by zero.
  state.SetIterationTime(frames > 0 ? cpu / frames : 0);
  state.counters["fps"] = frames / seconds;
  state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000.0 / frames : 0;
  // Can pass 100, since several threads may be busy at once.
  state.counters["core_pct"] = cpu * 100.0 / seconds;
}

void BM_CaptureOnly(benchmark::State& state) {
  GstLiveOptions options;
  options.loopbackOnly = true;
  options.testSource = kSource;
  GstLiveMedia media(options);
  for (auto _ : state) {
    // Declared before the capture that is handed a reference to it, so it is destroyed after the
    // capture.
    VideoRenderer local;
    auto capture = media.capture(ShareSource{}, local);
    measure(state, local);
    capture->stop();
  }
}

// The steps depend on each other: the answer can be created only once the offer is set on the
// receiving side. The peers are taken by value, so the coroutine's frame keeps both alive across
// its suspensions.
QCoro::Task<> connect(std::shared_ptr<LivePeer> out, std::shared_ptr<LivePeer> in) {
  const QString offer = co_await out->createOffer();
  co_await in->setRemote(RtcKind::offer, offer);
  const QString answer = co_await in->createAnswer();
  co_await out->setRemote(RtcKind::answer, answer);
}

void BM_ShareThroughLoopback(benchmark::State& state) {
  GstLiveOptions options;
  options.loopbackOnly = true;
  options.testSource = kSource;
  GstLiveMedia media(options);
  for (auto _ : state) {
    VideoRenderer local, seen;
    auto capture = media.capture(ShareSource{}, local);
    std::shared_ptr<LivePeer> out = media.sender(*capture, PeerConfig{});
    std::shared_ptr<LivePeer> in = media.receiver(seen, PeerConfig{});
    // Both handlers are in place before connecting starts, so no early candidate is missed; each
    // side's candidates go straight to the other within the process.
    out->onCandidate = [in](const IceCandidate& c) { (void)in->addCandidate(c); };
    in->onCandidate = [out](const IceCandidate& c) { (void)out->addCandidate(c); };
    // Not awaited here: what is left of the exchange runs while measure() spins the event loop,
    // within its wait for the first frame.
    auto linking = connect(out, in);
    // Counts frames that reached the receiving renderer, while the CPU time covers both ends, as
    // they share the process.
    measure(state, seen);
    out->close();
    in->close();
    capture->stop();
  }
}

QImage screenLike() {
  QImage image(1280, 720, QImage::Format_RGB32);
  image.fill(qRgb(240, 240, 236));
  QPainter p(&image);
  // Forty tiles, five to a row in eight rows. The last, i = 39, starts at x = 1000, y = 625 and
  // ends at 1220 by 695, still inside the picture.
  for (int i = 0; i < 40; ++i) {
    p.fillRect(40 + (i % 5) * 240, 30 + (i / 5) * 85, 220, 70, QColor::fromHsv(i * 9 % 360, 60, 230));
    p.drawText(50 + (i % 5) * 240, 60 + (i / 5) * 85, QStringLiteral("window text %1").arg(i));
  }
  return image;
}

QByteArray jpeg(const QImage& image, int maxW, int quality) {
  // Only ever scales down, keeping the proportions: 1280x720 at a limit of 640 becomes 640x360,
  // the size frameMessage() states.
  const QImage scaled = image.width() > maxW ? image.scaledToWidth(maxW, Qt::SmoothTransformation) : image;
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "jpeg");
  writer.setQuality(quality);
  writer.write(scaled);
  return out.data();
}

std::string frameMessage(const QByteArray& picture, qint64 seq) {
  // JSON carries text only, so the picture goes as base64, a third larger: 30,000 bytes become
  // 40,000 characters.
  const QByteArray b64 = picture.toBase64();
  const Json msg{{"t", "frame"},
                 {"jpeg", std::string(b64.constData(), size_t(b64.size()))},
                 {"seq", seq},
                 {"w", 640},
                 {"h", 360}};
  return msg.dump();
}

// The capture as the host makes it (scaled to 640, JPEG 50), the change test and the message.
void BM_RegionCaptureToSend(benchmark::State& state) {
  const QImage screen = screenLike();
  // Empty for the first pass; after that it holds the previous picture, made from the same
  // unchanged screen. The comparison's result is not acted on, so the message is built on every
  // pass.
  QByteArray last;
  qint64 seq = 0;
  for (auto _ : state) {
    const QByteArray picture = jpeg(screen, region_share::kMaxW, region_share::kQuality);
    benchmark::DoNotOptimize(region_share::sameBytes(last, picture));
    last = picture;
    benchmark::DoNotOptimize(frameMessage(picture, ++seq));
  }
}

void BM_RegionMessageOnly(benchmark::State& state) {
  // Encoded once outside the loop, leaving just the base64 and the JSON to be timed.
  const QByteArray picture = jpeg(screenLike(), region_share::kMaxW, region_share::kQuality);
  qint64 seq = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(frameMessage(picture, ++seq));
}

// One iteration is enough, as measure() itself runs over a fixed window; the manual time is what
// it passes to SetIterationTime.
BENCHMARK(BM_CaptureOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShareThroughLoopback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionCaptureToSend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionMessageOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QString missing;
  // Ends with success, so a machine without the GStreamer elements counts as skipped; the region
  // benchmarks are then not run either.
  if (!GstLiveMedia::available(&missing)) {
    std::printf("live share benchmarks skipped: GStreamer element missing: %s\n", qPrintable(missing));
    return 0;
  }
  runBenchmarks(&argc, argv, [](const TimesReporter& t) {
    const auto& capture = t.times("BM_CaptureOnly").counters;
    const auto& share = t.times("BM_ShareThroughLoopback").counters;
    // A benchmark that was filtered out or found no picture has no counters, and at() would throw
    // on a missing name. measure() sets its three together, so one present stands for the rest.
    if (share.count("fps") && capture.count("cpu_ms_per_frame")) {
      std::printf(
          "live share 1280x720: %.1f fps at the viewer, %.1f ms CPU per frame for the whole process "
          "(capture, "
          "encode, SRTP both ways, decode), %.0f%% of one core; capture alone %.1f ms, the share %.1fx "
          "that\n",
          share.at("fps"), share.at("cpu_ms_per_frame"), share.at("core_pct"), capture.at("cpu_ms_per_frame"),
          capture.at("cpu_ms_per_frame") > 0 ? share.at("cpu_ms_per_frame") / capture.at("cpu_ms_per_frame")
                                             : 0.0);
    }
    const double region = t.real("BM_RegionCaptureToSend"), message = t.real("BM_RegionMessageOnly");
    if (region > 0 && message > 0)
      std::printf(
          "region share 1280x720 -> 640 JPEG 50: %.2f ms from picture to message, the message alone %.2f ms "
          "(%.1fx)\n",
          region, message, region / message);
  });
}
