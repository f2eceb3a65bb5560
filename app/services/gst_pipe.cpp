#include "app/services/gst_pipe.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace {

using MessagePtr = std::shared_ptr<GstMessage>;

MessagePtr hold(GstMessage* message) {
  return MessagePtr(gst_message_ref(message), [](GstMessage* m) { gst_message_unref(m); });
}

QString takeText(gchar* text) {
  const QString out = text ? QString::fromUtf8(text) : QString();
  g_free(text);
  return out;
}

// The first channel's RMS of a level element's message.
std::optional<double> levelRms(const GstStructure* s) {
  const GValue* rms = gst_structure_get_value(s, "rms");
  if (!rms || !G_VALUE_HOLDS_BOXED(rms)) return std::nullopt;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const auto* channels = static_cast<const GValueArray*>(g_value_get_boxed(rms));
  if (!channels || channels->n_values == 0 || !G_VALUE_HOLDS_DOUBLE(&channels->values[0]))
    return std::nullopt;
  return g_value_get_double(&channels->values[0]);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::optional<PipeEvent> eventOf(GstMessage* message) {
  using Kind = PipeEvent::Kind;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
      return PipeEvent{Kind::error, gst::errorText(message)};
    case GST_MESSAGE_WARNING:
      return PipeEvent{Kind::warning, gst::errorText(message)};
    case GST_MESSAGE_EOS:
      return PipeEvent{Kind::end, {}};
    case GST_MESSAGE_ASYNC_DONE:
      return PipeEvent{Kind::asyncDone, {}};
    case GST_MESSAGE_DURATION_CHANGED:
      return PipeEvent{Kind::durationChanged, {}};
    case GST_MESSAGE_STATE_CHANGED:
      return PipeEvent{Kind::stateChanged, {}};
    case GST_MESSAGE_APPLICATION: {
      const GstStructure* s = gst_message_get_structure(message);
      return PipeEvent{Kind::application, s ? QString::fromUtf8(gst_structure_get_name(s)) : QString()};
    }
    case GST_MESSAGE_ELEMENT: {
      const GstStructure* s = gst_message_get_structure(message);
      if (!s || !gst_structure_has_name(s, "level")) return std::nullopt;
      const std::optional<double> rms = levelRms(s);
      if (!rms) return std::nullopt;
      return PipeEvent{Kind::level, {}, *rms};
    }
    default:
      return std::nullopt;
  }
}

// Streaming threads of our own. GStreamer's own pool hands a task's thread back to GLib's shared pool when
// the task stops, where it idles or ends later on its own; a process that ends just then under the leak
// checker dies in its tracer. Here each task runs on a thread of its own that is joined when the task is,
// so a pipeline set to NULL has no thread left, not even one on its way out.
std::atomic<int> streamThreads{0};

struct StreamJob {
  GstTaskPoolFunction fn;
  gpointer data;
};

gpointer runStreamJob(gpointer data) {
  const std::unique_ptr<StreamJob> job(static_cast<StreamJob*>(data));
  job->fn(job->data);
  return nullptr;
}

gpointer pushStreamJob(GstTaskPool*, GstTaskPoolFunction fn, gpointer data, GError** error) {
  auto* job = new StreamJob{fn, data};
  GThread* thread = g_thread_try_new("pond-stream", &runStreamJob, job, error);
  if (!thread) {
    delete job;
    return nullptr;
  }
  ++streamThreads;
  return thread;
}

void joinStreamJob(GstTaskPool*, gpointer id) {
  if (!id) return;
  g_thread_join(static_cast<GThread*>(id));
  --streamThreads;
}

GstTaskPool* joinedPool() {
  static GstTaskPool* const pool = [] {
    const GType type = g_type_register_static_simple(
        GST_TYPE_TASK_POOL, "PondJoinedTaskPool", sizeof(GstTaskPoolClass),
        [](gpointer klass, gpointer) {
          auto* c = static_cast<GstTaskPoolClass*>(klass);
          c->prepare = [](GstTaskPool*, GError**) {};  // no shared pool to make
          c->cleanup = [](GstTaskPool*) {};
          c->push = &pushStreamJob;
          c->join = &joinStreamJob;
        },
        sizeof(GstTaskPool), nullptr, GTypeFlags(0));
    return GST_TASK_POOL(gst_object_ref_sink(g_object_new(type, nullptr)));
  }();
  return pool;
}

// A task just made takes its thread from the joined pool: the pipeline's bus is told of it, from the thread
// that makes it, before it starts.
void adoptTask(GstMessage* message) {
  GstStreamStatusType type = GST_STREAM_STATUS_TYPE_CREATE;
  GstElement* owner = nullptr;
  gst_message_parse_stream_status(message, &type, &owner);
  if (type != GST_STREAM_STATUS_TYPE_CREATE) return;
  const GValue* object = gst_message_get_stream_status_object(message);
  if (object && G_VALUE_HOLDS(object, GST_TYPE_TASK))
    gst_task_set_pool(GST_TASK(g_value_get_object(object)), joinedPool());
}

}  // namespace

int gst::streamThreads() {
  return ::streamThreads.load();
}

void gst::ensureInit() {
  static const QString failure = [] {
    GError* error = nullptr;
    if (gst_init_check(nullptr, nullptr, &error)) return QString();
    const QString why = error ? QString::fromUtf8(error->message) : QStringLiteral("gst_init failed");
    if (error) g_error_free(error);
    return why;
  }();
  if (!failure.isEmpty()) throw GstFailure(failure);
}

QString gst::errorText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
    gst_message_parse_error(message, &error, &debug);
  else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
    gst_message_parse_warning(message, &error, &debug);
  QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown failure");
  if (error) g_error_free(error);
  const QString detail = takeText(debug);
  if (!detail.isEmpty()) text += QStringLiteral(" (") + detail + u')';
  const QString source =
      GST_MESSAGE_SRC(message) ? takeText(gst_object_get_name(GST_MESSAGE_SRC(message))) : QString();
  return source.isEmpty() ? text : source + QStringLiteral(": ") + text;
}

// Shared between the bus's threads and the UI thread. Streaming threads queue messages; one posted call
// at a time drains the queue on the UI thread for as long as the pipe lives.
struct GstPipe::Relay {
  std::mutex lock;
  std::deque<MessagePtr> queue;
  bool posted = false;
  bool alive = true;
  GstElement* pipeline = nullptr;                 // for telling the pipeline's own state changes
  std::function<void(const PipeEvent&)> handler;  // touched on the UI thread only

  static GstBusSyncReply onSync(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) adoptTask(message);
    static_cast<std::shared_ptr<Relay>*>(data)->get()->push(message);
    return GST_BUS_DROP;
  }

  void push(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ERROR:
      case GST_MESSAGE_WARNING:
      case GST_MESSAGE_EOS:
      case GST_MESSAGE_ELEMENT:
      case GST_MESSAGE_APPLICATION:
      case GST_MESSAGE_ASYNC_DONE:
      case GST_MESSAGE_DURATION_CHANGED:
        break;
      case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(pipeline)) break;
        return;
      default:
        return;
    }
    bool post = false;
    {
      std::lock_guard guard(lock);
      if (!alive) return;
      queue.push_back(hold(message));
      post = !std::exchange(posted, true);
    }
    if (!post) return;
    std::weak_ptr<Relay> weak = self;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          if (auto r = weak.lock()) r->drain();
        },
        Qt::QueuedConnection);
  }

  void drain() {
    std::deque<MessagePtr> now;
    {
      std::lock_guard guard(lock);
      posted = false;
      now.swap(queue);
    }
    auto keep = self.lock();  // the handler may destroy the pipe; this relay stays until the loop ends
    for (const MessagePtr& message : now) {
      {
        std::lock_guard guard(lock);
        if (!alive) return;
      }
      if (!handler) continue;
      if (const std::optional<PipeEvent> event = eventOf(message.get())) handler(*event);
    }
  }

  std::weak_ptr<Relay> self;
};

GstPipe::GstPipe(const QString& description) {
  gst::ensureInit();
  GError* error = nullptr;
  GstElement* element =
      gst_parse_launch_full(description.toUtf8().constData(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
  if (error || !element) {
    const QString why =
        error ? QString::fromUtf8(error->message) : QStringLiteral("cannot build the pipeline");
    if (error) g_error_free(error);
    if (element) gst_object_unref(element);
    throw GstFailure(why);
  }
  if (!GST_IS_PIPELINE(element)) {
    // A description of one element parses to that element alone; wrap it so that it has a bus.
    GstElement* pipe = gst_pipeline_new(nullptr);
    gst_bin_add(GST_BIN(pipe), element);
    element = pipe;
  }
  _pipeline = GST_ELEMENT(gst_object_ref_sink(element));
  _relay = std::make_shared<Relay>();
  _relay->self = _relay;
  _relay->pipeline = _pipeline;
  GstBus* bus = gst_element_get_bus(_pipeline);
  gst_bus_set_sync_handler(bus, &Relay::onSync, new std::shared_ptr<Relay>(_relay),
                           [](gpointer data) { delete static_cast<std::shared_ptr<Relay>*>(data); });
  gst_object_unref(bus);
}

GstPipe::~GstPipe() {
  {
    std::lock_guard guard(_relay->lock);
    _relay->alive = false;
    _relay->queue.clear();
  }
  gst_element_set_state(_pipeline, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(_pipeline);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(_pipeline);
}

GstElement* GstPipe::child(const char* name) const {
  GstElement* element = gst_bin_get_by_name(GST_BIN(_pipeline), name);
  if (element) gst_object_unref(element);  // the bin holds its own reference
  return element;
}

void GstPipe::setHandler(std::function<void(const PipeEvent&)> handler) {
  _relay->handler = std::move(handler);
}

void GstPipe::play() {
  if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) return;
  // The reason is on the bus as an error message; take it from there when it is already queued.
  QString why = QStringLiteral("the pipeline refused to start");
  {
    std::lock_guard guard(_relay->lock);
    for (const MessagePtr& message : _relay->queue)
      if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        why = gst::errorText(message.get());
        break;
      }
  }
  throw GstFailure(why);
}

void GstPipe::sendEos() {
  gst_element_send_event(_pipeline, gst_event_new_eos());
}

void GstPipe::halt() {
  gst_element_set_state(_pipeline, GST_STATE_NULL);
}

std::optional<qint64> GstPipe::positionNs() const {
  gint64 at = 0;
  if (!gst_element_query_position(_pipeline, GST_FORMAT_TIME, &at) || at < 0) return std::nullopt;
  return at;
}

std::optional<qint64> GstPipe::durationNs() const {
  gint64 length = 0;
  if (!gst_element_query_duration(_pipeline, GST_FORMAT_TIME, &length) || length < 0) return std::nullopt;
  return length;
}
