// Test-side media: encoded tones made with GStreamer, what a file holds, and real-time sources of time for
// the tests that run a real pipeline.
#pragma once

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "app/core/clock.h"
#include "app/core/random.h"
#include "app/core/runtime.h"
#include "app/services/gst_pipe.h"
#include "tests/support/fake_random.h"
#include "tests/support/spin.h"

namespace media_testing {

// A sine tone of ms milliseconds (44.1 kHz mono) through encoder and muxer, made as fast as the machine
// goes; empty when the pipeline failed.
inline QByteArray encodeTone(const QString& encode, int ms) {
  gst::ensureInit();
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/tone");
  const int buffers = ms / 10;
  const QString description =
      QStringLiteral(
          "audiotestsrc num-buffers=%1 samplesperbuffer=441 wave=sine freq=440 volume=0.3"
          " ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! audioresample ! %2"
          " ! filesink location=\"%3\"")
          .arg(buffers)
          .arg(encode, path);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  if (error) {
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return {};
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* end =
      gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  if (end) gst_message_unref(end);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  if (!ok) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct MediaInfo {
  bool ok = false;
  qint64 durationMs = 0;
  QString container;  // the container's caps
  QString audio;      // the audio stream's caps
  int rate = 0;
  int channels = 0;
};

inline MediaInfo inspect(const QByteArray& bytes) {
  gst::ensureInit();
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/clip");
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  }
  MediaInfo out;
  GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
  if (!discoverer) return out;
  GstDiscovererInfo* info =
      gst_discoverer_discover_uri(discoverer, QUrl::fromLocalFile(path).toEncoded().constData(), nullptr);
  if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
    out.ok = true;
    out.durationMs = qint64(gst_discoverer_info_get_duration(info) / GST_MSECOND);
    GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
    if (top) {
      GstCaps* caps = gst_discoverer_stream_info_get_caps(top);
      if (caps) {
        gchar* text = gst_caps_to_string(caps);
        out.container = QString::fromUtf8(text);
        g_free(text);
        gst_caps_unref(caps);
      }
      gst_discoverer_stream_info_unref(top);
    }
    GList* audio = gst_discoverer_info_get_audio_streams(info);
    if (audio) {
      auto* stream = GST_DISCOVERER_AUDIO_INFO(audio->data);
      out.rate = int(gst_discoverer_audio_info_get_sample_rate(stream));
      out.channels = int(gst_discoverer_audio_info_get_channels(stream));
      GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(stream));
      if (caps) {
        gchar* text = gst_caps_to_string(caps);
        out.audio = QString::fromUtf8(text);
        g_free(text);
        // The channels the file declares: a decoder may hand mono on as two.
        gint declared = 0;
        if (gst_caps_get_size(caps) > 0 &&
            gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &declared))
          out.channels = declared;
        gst_caps_unref(caps);
      }
    }
    gst_discoverer_stream_info_list_free(audio);
  }
  if (info) g_object_unref(info);
  g_object_unref(discoverer);
  return out;
}

// Real time, for the tests that run a real pipeline; randomness stays seeded.
struct RealTimeRuntime {
  SystemClock clock;
  QtTimers timers;
  Rng rng{7};
  FakeSecureRandom secure{7};
  Runtime runtime{clock, timers, rng, secure};
};

// Runs the event loop for about ms of real time.
inline void runFor(int ms) {
  QElapsedTimer t;
  t.start();
  spinUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
}

}  // namespace media_testing
