// A GStreamer pipeline driven from the UI thread: its bus messages reach a handler there, in order, and its
// streaming threads are its own, ended and joined when it stops.
#pragma once

#include <gst/gst.h>

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace gst {

// Initialises GStreamer once per process; throws GstFailure with the reason when it cannot.
void ensureInit();

// "element: message (debug)" of an error or warning message.
QString errorText(GstMessage* message);

// Streaming threads running now, of every pipeline: each task of a pipeline runs on a thread of its own,
// joined when the task stops, so a pipeline that has stopped leaves none.
int streamThreads();

}  // namespace gst

class GstFailure : public std::runtime_error {
 public:
  explicit GstFailure(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// One bus message as the UI thread sees it.
struct PipeEvent {
  enum class Kind { error, warning, end, level, application, asyncDone, durationChanged, stateChanged };
  Kind kind;
  QString text;      // an error's or warning's text, an application message's name
  double rmsDb = 0;  // a level reading: the first channel's RMS in dBFS
};

class GstPipe {
 public:
  // Builds the pipeline from a launch description; throws GstFailure when it does not parse or link.
  explicit GstPipe(const QString& description);
  // Stops the pipeline (streaming threads end before it returns); queued messages are dropped.
  ~GstPipe();
  GstPipe(const GstPipe&) = delete;
  GstPipe& operator=(const GstPipe&) = delete;

  GstElement* pipeline() const { return _pipeline; }
  // The element of that name inside the pipeline, or null; the pipeline keeps it alive.
  GstElement* child(const char* name) const;

  // Called on the UI thread for each error, warning, end of stream, level reading and application message,
  // each completed asynchronous state change and duration change, and the pipeline's own state changes.
  // The handler may destroy this pipe; no later event reaches it then.
  void setHandler(std::function<void(const PipeEvent&)> handler);

  // Starts playing; throws GstFailure when the state change fails at once.
  void play();
  // Ends the stream from the sources, so muxers finish their files.
  void sendEos();
  void halt();

  std::optional<qint64> positionNs() const;
  std::optional<qint64> durationNs() const;

 private:
  struct Relay;
  GstElement* _pipeline = nullptr;
  std::shared_ptr<Relay> _relay;
};
