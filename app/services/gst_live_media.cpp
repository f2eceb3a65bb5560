/*
 * Shares live video over WebRTC, with GStreamer pipelines doing the media work. One capture
 * pipeline shows its pictures locally and passes raw copies through a Fanout to the appsrc of each
 * sending connection, which encodes them as VP8. A receiving connection decodes the arriving video
 * and hands the newest picture to its renderer. GStreamer calls back on its own threads, so
 * results reach the UI thread through a Bridge or a promise. On closing, the bridge is cut first,
 * the pipeline is ended next, and what its threads used is let go after that.
 */
#include "app/services/gst_live_media.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <atomic>
#include <mutex>
#include <vector>

#include "app/core/applog.h"
#include "app/services/gst_pipe.h"

namespace {

// Hands work from GStreamer's threads to the UI thread while its owner lives; cut() ends that for good.
struct Bridge {
  // Held both for posting and for cutting, so once cut() has returned no thread is still posting
  // to the target. Work queued earlier may still run, unless the target is destroyed, which makes
  // Qt drop it.
  std::mutex lock;
  QObject* target = nullptr;

  void post(std::function<void()> fn) {
    std::lock_guard guard(lock);
    if (target) QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
  }
  void cut() {
    std::lock_guard guard(lock);
    target = nullptr;
  }
};

// The newest picture of an appsink, handed to a renderer; pictures the UI thread has not taken yet are
// replaced rather than queued.
struct FrameRelay : std::enable_shared_from_this<FrameRelay> {
  std::shared_ptr<Bridge> bridge;
  QPointer<VideoRenderer> renderer;
  std::function<void()> onFirst;  // UI thread, once
  std::mutex lock;
  QImage latest;
  bool posted = false;
  bool first = true;

  // Called on a streaming thread. `posted` allows one pending drain() at a time: three pictures
  // that arrive before the UI thread is free cause one call, which shows the third. The queued
  // function holds a shared pointer, so the relay still exists when it runs.
  void push(QImage image) {
    std::lock_guard guard(lock);
    latest = std::move(image);
    if (posted) return;
    posted = true;
    bridge->post([self = shared_from_this()] { self->drain(); });
  }
  // The picture is taken out under the lock and presented after it is released, so a slow renderer
  // does not hold up the streaming thread. Clearing `posted` in the same step lets the next
  // picture post again.
  void drain() {
    QImage image;
    {
      std::lock_guard guard(lock);
      image = std::move(latest);
      latest = QImage();
      posted = false;
    }
    if (!renderer || image.isNull()) return;
    renderer->present(std::move(image));
    if (first) {
      first = false;
      if (onFirst) onFirst();
    }
  }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    QImage image = toImage(sample);
    gst_sample_unref(sample);
    if (!image.isNull()) static_cast<FrameRelay*>(data)->push(std::move(image));
    return GST_FLOW_OK;
  }

  // A BGRx sample as an RGB32 picture (the same bytes on little-endian machines).
  static QImage toImage(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer) return {};
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int w = 0, h = 0;
    if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h) || w <= 0 || h <= 0)
      return {};
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    QImage image;
    // Four bytes per pixel without padding: at 1920 by 1080 a row is 7680 bytes and the buffer
    // must hold at least 8294400. A smaller buffer gives a null image, which onSample() skips. The
    // rows are copied, so the picture stays valid after the unmap.
    const qsizetype stride = qsizetype(w) * 4;
    if (map.size >= gsize(stride * h)) {
      image = QImage(w, h, QImage::Format_RGB32);
      for (int y = 0; y < h; ++y)
        memcpy(image.scanLine(y), map.data + stride * y, size_t(stride));
    }
    gst_buffer_unmap(buffer, &map);
    return image;
  }

  // The appsink gets a bare pointer and no share in ownership, so the relay has to live until the
  // pipeline's threads have ended.
  void attach(GstElement* appsink) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &FrameRelay::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
  }
};

// The capture's raw pictures, passed on to every sending connection's appsrc.
struct Fanout {
  // Guards the list between the capture's streaming thread, which pushes, and the code that adds
  // or removes connections. remove() therefore waits for a push in progress.
  std::mutex lock;
  std::vector<GstElement*> sources;  // each holds a reference

  ~Fanout() {
    for (GstElement* e : sources)
      gst_object_unref(e);
  }
  // Takes a reference of its own, so a source stays valid here, even after its pipeline has ended,
  // until remove() or the destructor drops it.
  void add(GstElement* src) {
    std::lock_guard guard(lock);
    sources.push_back(GST_ELEMENT(gst_object_ref(src)));
  }
  void remove(GstElement* src) {
    std::lock_guard guard(lock);
    std::erase_if(sources, [src](GstElement* e) {
      if (e != src) return false;
      gst_object_unref(e);
      return true;
    });
  }
  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    auto* self = static_cast<Fanout*>(data);
    std::lock_guard guard(self->lock);
    for (GstElement* src : self->sources) {
      // Each connection's pipeline keeps its own clock: the stamps are made there.
      GstBuffer* copy = gst_buffer_copy(gst_sample_get_buffer(sample));
      // The copy has its own metadata, so clearing the stamps leaves the original and the other
      // connections' copies alone. The appsrc then makes new ones, because sender() sets
      // do-timestamp on it.
      GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
      GstSample* out = gst_sample_new(copy, gst_sample_get_caps(sample), nullptr, nullptr);
      gst_app_src_push_sample(GST_APP_SRC(src), out);
      gst_sample_unref(out);
      gst_buffer_unref(copy);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
};

class GstCapture final : public LiveCapture {
 public:
  // The picture is limited to 1920 by 1080 and to 15 a second: a source at 60 loses three of four,
  // and a slower one is not filled up with repeats. The tee then feeds the connections in I420 and
  // the local view in BGRx. Each branch has a leaky queue that throws away old pictures, so a slow
  // branch does not stall the other.
  GstCapture(const QString& source, VideoRenderer& local) {
    const QString description =
        source +
        QStringLiteral(
            " ! videoconvert ! videoscale ! video/x-raw,width=[2,1920],height=[2,1080],pixel-aspect-ratio=1/1"
            " ! videorate drop-only=true ! video/x-raw,framerate=[1/1,15/1] ! videoconvert ! "
            "video/x-raw,format=I420"
            " ! tee name=t"
            " t. ! queue leaky=downstream max-size-buffers=2 ! appsink name=feed sync=false max-buffers=2 "
            "drop=true"
            " t. ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! video/x-raw,format=BGRx"
            " ! appsink name=local sync=false max-buffers=1 drop=true");
    _bridge->target = &_context;
    _local->bridge = _bridge;
    _local->renderer = &local;
    _pipe = std::make_unique<GstPipe>(description);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Fanout::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(_pipe->child("feed")), &callbacks, fanout.get(), nullptr);
    _local->attach(_pipe->child("local"));
    _pipe->setHandler([](const PipeEvent& e) {
      if (e.kind == PipeEvent::Kind::error) AppLog::e(QStringLiteral("[live] 캡처: ") + e.text);
    });
    _pipe->play();
  }
  ~GstCapture() override { stop(); }
  // Cutting first stops new posts to the UI thread; ending the pipeline then stops the threads
  // that use fanout and _local through bare pointers. It may run twice, as the destructor calls it
  // again.
  void stop() override {
    _bridge->cut();
    _pipe.reset();
  }

  std::shared_ptr<Fanout> fanout = std::make_shared<Fanout>();

 private:
  QObject _context;
  std::shared_ptr<Bridge> _bridge = std::make_shared<Bridge>();
  std::shared_ptr<FrameRelay> _local = std::make_shared<FrameRelay>();
  std::unique_ptr<GstPipe> _pipe;  // last: its threads end before the relays go
};

// The result of one webrtcbin promise, waited for on the UI thread.
struct Outcome {
  bool ok = false;
  QString text;  // the description, or the failure
};

// Turns a GstPromise, answered on a GStreamer thread, into a future that a coroutine can await. It
// answers only once, whichever of the reply and close() comes first. The destructor answers
// "closed" if nobody has, so a waiting coroutine is not left hanging.
struct Waiter {
  QPromise<Outcome> promise;
  std::atomic<bool> done{false};
  GstElement* webrtc = nullptr;  // held while the promise is out
  const char* field = nullptr;   // "offer" or "answer" for a description to set locally; null otherwise

  Waiter() { promise.start(); }
  ~Waiter() {
    finish({false, QStringLiteral("closed")});
    if (webrtc) gst_object_unref(webrtc);
  }
  void finish(Outcome outcome) {
    if (done.exchange(true)) return;
    promise.addResult(std::move(outcome));
    promise.finish();
  }

  // Runs when the promise changes state, so gst_promise_wait() has its result already. Anything
  // but a reply, such as an interruption, counts as a failure.
  static void onReply(GstPromise* promise, gpointer data) {
    auto* self = static_cast<std::shared_ptr<Waiter>*>(data)->get();
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
      self->finish({false, QStringLiteral("no reply")});
      return;
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
      GError* error = nullptr;
      gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
      self->finish({false, error ? QString::fromUtf8(error->message) : QStringLiteral("error")});
      if (error) g_error_free(error);
      return;
    }
    if (!self->field) {
      self->finish({true, {}});
      return;
    }
    GstWebRTCSessionDescription* desc = nullptr;
    if (reply) gst_structure_get(reply, self->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    if (!desc) {
      self->finish({false, QStringLiteral("no description")});
      return;
    }
    // webrtcbin is told to set its own description before the text is handed out, so callers of
    // createOffer() and createAnswer() have no such step to do.
    g_signal_emit_by_name(self->webrtc, "set-local-description", desc, nullptr);
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    self->finish({true, QString::fromUtf8(text)});
    g_free(text);
    gst_webrtc_session_description_free(desc);
  }
};

// "a=mid:" of each m-line, in order.
QStringList midsOf(const QString& sdp) {
  // Each m-line adds a slot even without a mid, so positions match the m-line index: a first
  // section without one and a second with "a=mid:v" give "" and "v". trimmed() also removes the CR
  // at the end of SDP lines.
  QStringList mids;
  for (const QString& line : sdp.split(u'\n')) {
    const QString l = line.trimmed();
    if (l.startsWith(QLatin1String("m="))) mids.append(QString());
    if (l.startsWith(QLatin1String("a=mid:")) && !mids.isEmpty()) mids.last() = l.mid(6);
  }
  return mids;
}

PeerState stateOf(GstElement* webrtc) {
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "connection-state", &state, nullptr);
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return PeerState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return PeerState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return PeerState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return PeerState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return PeerState::closed;
    default:
      return PeerState::fresh;
  }
}

class GstPeer;

// The UI-thread end of a connection's bridge; it goes with the connection.
struct PeerContext : QObject {
  GstPeer* peer = nullptr;
};

// One connection around the webrtcbin named "w". The order is to construct it, call bindContext(),
// wire it up and then start(). Until bindContext() has run, candidates and state changes are
// dropped, because the context has no peer to give them to.
class GstPeer final : public LivePeer {
 public:
  GstPeer(const QString& description, const PeerConfig& config, bool loopbackOnly) {
    _bridge->target = &_context;
    _pipe = std::make_unique<GstPipe>(description);
    _webrtc = _pipe->child("w");
    if (!config.stun.isEmpty())
      g_object_set(_webrtc, "stun-server", config.stun.toUtf8().constData(), nullptr);
    for (const QString& turn : config.turns) {
      gboolean added = FALSE;
      g_signal_emit_by_name(_webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
    }
    // UPnP discovery sends multicast off the machine; it is never wanted.
    g_object_get(_webrtc, "ice-agent", &_ice, nullptr);
    if (_ice) {
      GObject* agent = nullptr;
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(_ice), "agent"))
        g_object_get(_ice, "agent", &agent, nullptr);
      if (agent) {
        g_object_set(agent, "upnp", FALSE, nullptr);
        _agent = agent;
      }
      if (loopbackOnly) {
        g_object_set(_ice, "ice-tcp", FALSE, nullptr);
        gboolean ok = FALSE;
        g_signal_emit_by_name(_ice, "add-local-ip-address", "127.0.0.1", &ok);
      }
    }
    // Each signal handler owns a shared pointer of its own, which `drop` deletes when the handler
    // goes. The bridge therefore outlives a callback that is still running.
    auto* holder = new std::shared_ptr<Bridge>(_bridge);
    auto drop = [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Bridge>*>(data); };
    g_signal_connect_data(_webrtc, "on-ice-candidate", G_CALLBACK(&GstPeer::_onCandidateThread), holder, drop,
                          GConnectFlags(0));
    holder = new std::shared_ptr<Bridge>(_bridge);
    g_signal_connect_data(_webrtc, "notify::connection-state", G_CALLBACK(&GstPeer::_onStateThread), holder,
                          drop, GConnectFlags(0));
    _pipe->setHandler([this](const PipeEvent& e) {
      if (e.kind != PipeEvent::Kind::error) return;
      AppLog::e(QStringLiteral("[live] 연결: ") + e.text);
      if (onState) onState(PeerState::failed);
    });
  }

  ~GstPeer() override { close(); }

  GstElement* webrtc() const { return _webrtc; }
  GstPipe& pipe() { return *_pipe; }
  QObject& context() { return _context; }
  std::shared_ptr<Bridge> bridge() const { return _bridge; }
  std::function<void()> onClose;

  void start() { _pipe->play(); }

  QCoro::Task<QString> createOffer() override { co_return co_await _describe("create-offer", "offer"); }
  QCoro::Task<QString> createAnswer() override { co_return co_await _describe("create-answer", "answer"); }

  QCoro::Task<> setRemote(RtcKind type, QString sdp) override {
    if (!_pipe) throw std::runtime_error("closed");
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK || !message)
      throw std::runtime_error("unreadable description");
    // Kept before the wait below, so addCandidate() can look up mids while the reply is still out.
    _remoteMids = midsOf(sdp);
    const auto kind = type == RtcKind::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER;
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(kind, message);
    auto waiter = _waiter(nullptr);
    GstPromise* promise = gst_promise_new_with_change_func(
        &Waiter::onReply, new std::shared_ptr<Waiter>(waiter),
        [](gpointer data) { delete static_cast<std::shared_ptr<Waiter>*>(data); });
    g_signal_emit_by_name(_webrtc, "set-remote-description", desc, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(desc);
    const Outcome outcome = co_await waiter->promise.future();
    if (!outcome.ok) throw std::runtime_error(outcome.text.toStdString());
  }

  QCoro::Task<> addCandidate(IceCandidate c) override {
    if (!_pipe || !c.candidate) co_return;
    QString text = c.candidate->trimmed();
    if (text.startsWith(QLatin1String("a="))) text.remove(0, 2);
    if (text.isEmpty()) co_return;
    guint index = 0;
    // The index is used when it is present and not negative; otherwise the mid is looked up in the
    // remote description. With mids "a" and "b" there, "b" gives 1, and an unknown mid falls back
    // to 0.
    if (c.sdpMLineIndex && *c.sdpMLineIndex >= 0) {
      index = guint(*c.sdpMLineIndex);
    } else if (c.sdpMid) {
      const qsizetype at = _remoteMids.indexOf(*c.sdpMid);
      index = at < 0 ? 0 : guint(at);
    }
    g_signal_emit_by_name(_webrtc, "add-ice-candidate", index, text.toUtf8().constData());
    co_return;
  }

  // The callbacks are cleared and the bridge is cut before the pipeline ends, so no late event
  // reaches the owner. An empty _pipe also marks the connection as closed: a second close()
  // returns early, and setRemote() or createOffer() then throw. Open waiters are answered at the
  // end, so their coroutines fail with "closed".
  void close() override {
    if (!_pipe) return;
    onCandidate = nullptr;
    onState = nullptr;
    onTrack = nullptr;
    _bridge->cut();
    _pipe.reset();
    // After the pipeline's threads have ended: what they used may go now.
    if (onClose) onClose();
    onClose = nullptr;
    {
      std::lock_guard guard(_waitLock);
      for (auto& w : _waiters)
        w->finish({false, QStringLiteral("closed")});
      _waiters.clear();
    }
    if (_agent) g_object_unref(_agent);
    if (_ice) gst_object_unref(_ice);
    _agent = nullptr;
    _ice = nullptr;
  }

 private:
  std::shared_ptr<Waiter> _waiter(const char* field) {
    auto w = std::make_shared<Waiter>();
    w->webrtc = GST_ELEMENT(gst_object_ref(_webrtc));
    w->field = field;
    std::lock_guard guard(_waitLock);
    std::erase_if(_waiters, [](const auto& old) { return old->done.load(); });
    _waiters.push_back(w);
    return w;
  }

  QCoro::Task<QString> _describe(const char* signal, const char* field) {
    if (!_pipe) throw std::runtime_error("closed");
    auto waiter = _waiter(field);
    GstPromise* promise = gst_promise_new_with_change_func(
        &Waiter::onReply, new std::shared_ptr<Waiter>(waiter),
        [](gpointer data) { delete static_cast<std::shared_ptr<Waiter>*>(data); });
    g_signal_emit_by_name(_webrtc, signal, nullptr, promise);
    gst_promise_unref(promise);
    const Outcome outcome = co_await waiter->promise.future();
    if (!outcome.ok) throw std::runtime_error(outcome.text.toStdString());
    // Filled only once the offer or answer has come back. A candidate handled before that carries
    // its index but no mid.
    _localMids = midsOf(outcome.text);
    co_return outcome.text;
  }

  static void _onCandidateThread(GstElement*, guint index, gchar* text, gpointer data) {
    const QString candidate = QString::fromUtf8(text);
    auto& bridge = *static_cast<std::shared_ptr<Bridge>*>(data);
    QObject* target = nullptr;
    {
      // The target is picked up here to reach the peer later; post() checks it again under the
      // lock. The function is queued on that same object, so Qt drops it if the connection is
      // destroyed first.
      std::lock_guard guard(bridge->lock);
      target = bridge->target;
    }
    if (!target) return;
    bridge->post([target, index, candidate] {
      GstPeer* self = static_cast<PeerContext*>(target)->peer;
      if (!self || !self->onCandidate) return;
      IceCandidate c;
      c.candidate = candidate;
      c.sdpMLineIndex = int(index);
      if (index < guint(self->_localMids.size()) && !self->_localMids[int(index)].isEmpty())
        c.sdpMid = self->_localMids[int(index)];
      self->onCandidate(c);
    });
  }

  static void _onStateThread(GstElement* webrtc, GParamSpec*, gpointer data) {
    const PeerState state = stateOf(webrtc);
    auto& bridge = *static_cast<std::shared_ptr<Bridge>*>(data);
    QObject* target = nullptr;
    {
      std::lock_guard guard(bridge->lock);
      target = bridge->target;
    }
    if (!target) return;
    bridge->post([target, state] {
      GstPeer* self = static_cast<PeerContext*>(target)->peer;
      if (self && self->onState) self->onState(state);
    });
  }

  PeerContext _context;
  std::shared_ptr<Bridge> _bridge = std::make_shared<Bridge>();
  std::unique_ptr<GstPipe> _pipe;
  GstElement* _webrtc = nullptr;
  GstObject* _ice = nullptr;
  GObject* _agent = nullptr;
  std::mutex _waitLock;
  std::vector<std::shared_ptr<Waiter>> _waiters;
  QStringList _localMids, _remoteMids;

 public:
  void bindContext() { _context.peer = this; }
};

// Used for sending and for receiving alike, so the payload number 96 has to agree with pt=96 in
// sender()'s payloader.
const char* kRtpCaps = "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";

// The receiving side's decoder, linked to webrtcbin's pad once the video arrives.
struct Receiving {
  std::shared_ptr<FrameRelay> relay;
  GstElement* pipeline = nullptr;

  // Runs on a GStreamer thread when webrtcbin gains a pad, and ignores pads that are not sources.
  // TRUE makes the bin expose the open end of its queue as the "sink" pad used below. The bin is
  // added and brought to the pipeline's state before the link, so it can take data at once.
  static void onPad(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    auto* self = static_cast<Receiving*>(data);
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(
        "queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRx"
        " ! appsink name=out sync=false max-buffers=1 drop=true",
        TRUE, &error);
    if (!bin) {
      if (error) g_error_free(error);
      return;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "out");
    self->relay->attach(sink);
    gst_object_unref(sink);
    gst_bin_add(GST_BIN(self->pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
  }
};

}  // namespace

GstLiveMedia::GstLiveMedia(GstLiveOptions options) : _options(std::move(options)) {
  if (!_options.sources) _options.sources = x11CaptureSources();
}

bool GstLiveMedia::available(QString* missing) {
  try {
    gst::ensureInit();
  } catch (const std::exception& e) {
    if (missing) *missing = QString::fromUtf8(e.what());
    return false;
  }
  // Looks the elements up by factory name and stops at the first one not found, whose name goes
  // into `missing`. The element that a capture source itself needs is not among them.
  for (const char* name : {"webrtcbin", "nicesrc", "nicesink", "vp8enc", "vp8dec", "rtpvp8pay", "rtpvp8depay",
                           "appsrc", "appsink", "videoconvert", "videoscale", "videorate", "tee", "queue"}) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) {
      if (missing) *missing = QString::fromLatin1(name);
      return false;
    }
    gst_object_unref(factory);
  }
  return true;
}

QCoro::Task<QList<ShareSource>> GstLiveMedia::sources() {
  co_return _options.sources->list();
}

std::unique_ptr<LiveCapture> GstLiveMedia::capture(const ShareSource& source, VideoRenderer& local) {
  gst::ensureInit();
  const QString element =
      _options.testSource.isEmpty() ? _options.sources->element(source) : _options.testSource;
  return std::make_unique<GstCapture>(element, local);
}

std::shared_ptr<LivePeer> GstLiveMedia::sender(LiveCapture& capture, const PeerConfig& config) {
  gst::ensureInit();
  // Only a capture made by this class will do; for another kind the reference cast throws
  // std::bad_cast.
  auto& source = dynamic_cast<GstCapture&>(capture);
  // At the full 15 pictures a second, a key frame comes at least every 45 / 15 = 3 seconds. The
  // leaky queue drops old raw pictures when the encoder falls behind, so delay does not build up.
  const QString description =
      QStringLiteral(
          "appsrc name=src is-live=true format=time do-timestamp=true"
          " ! queue leaky=downstream max-size-buffers=3"
          " ! vp8enc deadline=1 cpu-used=8 threads=2 keyframe-max-dist=45 target-bitrate=2000000"
          " ! rtpvp8pay pt=96 mtu=1200 ! ") +
      QString::fromLatin1(kRtpCaps) + QStringLiteral(" ! webrtcbin name=w bundle-policy=max-bundle");
  auto peer = std::make_shared<GstPeer>(description, config, _options.loopbackOnly);
  peer->bindContext();
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(peer->webrtc(), "get-transceiver", 0, &transceiver);
  if (transceiver) {
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    gst_object_unref(transceiver);
  }
  GstElement* src = peer->pipe().child("src");
  std::shared_ptr<Fanout> fanout = source.fanout;
  fanout->add(src);
  // Runs after the peer's pipeline has ended; the fanout's own reference has kept `src` valid
  // until then. The captured shared pointer keeps the fanout alive even if the capture is gone
  // first.
  peer->onClose = [fanout, src] { fanout->remove(src); };
  peer->start();
  return peer;
}

std::shared_ptr<LivePeer> GstLiveMedia::receiver(VideoRenderer& renderer, const PeerConfig& config) {
  gst::ensureInit();
  auto peer = std::make_shared<GstPeer>(QStringLiteral("webrtcbin name=w bundle-policy=max-bundle"), config,
                                        _options.loopbackOnly);
  peer->bindContext();
  auto receiving = std::make_shared<Receiving>();
  receiving->relay = std::make_shared<FrameRelay>();
  receiving->relay->bridge = peer->bridge();
  receiving->relay->renderer = &renderer;
  LivePeer* raw = peer.get();
  // A bare pointer, because the peer already owns the relay through onClose. A shared pointer here
  // would close a cycle and keep both alive.
  receiving->relay->onFirst = [raw] {
    if (raw->onTrack) raw->onTrack();
  };
  receiving->pipeline = peer->pipe().pipeline();
  GstCaps* caps = gst_caps_from_string(kRtpCaps);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(peer->webrtc(), "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                        caps, &transceiver);
  gst_caps_unref(caps);
  if (transceiver) gst_object_unref(transceiver);
  // The signal gets a bare pointer and an empty cleanup, because onClose deletes the holder, and
  // close() runs that only after the pipeline is gone.
  auto* holder = new std::shared_ptr<Receiving>(receiving);
  g_signal_connect_data(
      peer->webrtc(), "pad-added", G_CALLBACK(&Receiving::onPad), holder->get(), [](gpointer, GClosure*) {},
      GConnectFlags(0));
  // The decoder and its relay live as long as the connection.
  peer->onClose = [holder] { delete holder; };
  peer->start();
  return peer;
}
