// The media stack under the live share: capture sources with thumbnails, a capture of one source, peer
// connections that send it or receive a video, and the renderer that holds the latest picture of a video.
// The GStreamer stack is one implementation; tests drive the share's signalling with a fake one.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/json.h"
#include "app/core/kinds.h"

// The latest picture of one video. Pictures are handed over on the UI thread; painters read frame() when
// they paint (the live video layer repaints every 50 ms), or follow frameArrived().
class VideoRenderer : public QObject {
  Q_OBJECT

 public:
  explicit VideoRenderer(QObject* parent = nullptr) : QObject(parent) {}
  // Null until the first picture; kept until clear().
  QImage frame() const { return _frame; }
  bool hasFrame() const { return !_frame.isNull(); }
  // Pictures presented since it was made.
  qint64 frames() const { return _frames; }
  void present(QImage picture);
  void clear();

 signals:
  void frameArrived();

 private:
  QImage _frame;
  qint64 _frames = 0;
};

// One screen or window that can be captured.
struct ShareSource {
  enum class Type { screen, window };
  QString id;  // the stack's own name of it
  QString name;
  Type type = Type::screen;
  QImage thumbnail;  // 320 × 180 at most, aspect kept; null when it could not be taken
};

// A candidate as the wire carries it.
struct IceCandidate {
  std::optional<QString> candidate;
  std::optional<QString> sdpMid;
  std::optional<int> sdpMLineIndex;
};

// What a connection is made with, in the stack's own form: one STUN server and the TURN servers with
// their credentials inside the address ("turn://user:pass@host:port?transport=udp").
struct PeerConfig {
  QString stun;  // "stun://host:port", "" for none
  QStringList turns;
};

// A peer connection's state, as the media stack reports it.
enum class PeerState { fresh, connecting, connected, disconnected, failed, closed };
// Its name for the log: "new", "connecting", …
QLatin1String peerStateName(PeerState state);

// One peer connection. Its callbacks run on the UI thread; none runs after close() or its end.
class LivePeer {
 public:
  virtual ~LivePeer() = default;
  // An offer that receives nothing, set as the local description; its text.
  virtual QCoro::Task<QString> createOffer() = 0;
  // The answer to the remote offer, set as the local description; its text.
  virtual QCoro::Task<QString> createAnswer() = 0;
  // type offer or answer; throws when the text does not parse.
  virtual QCoro::Task<> setRemote(RtcKind type, QString sdp) = 0;
  virtual QCoro::Task<> addCandidate(IceCandidate candidate) = 0;
  virtual void close() = 0;

  std::function<void(const IceCandidate&)> onCandidate;  // a local candidate; none at the end of gathering
  std::function<void(PeerState)> onState;
  std::function<void()> onTrack;  // the first picture of the received video
};

// A running capture of one source; it shows itself in the renderer it was made with.
class LiveCapture {
 public:
  virtual ~LiveCapture() = default;
  virtual void stop() = 0;
};

class LiveMedia {
 public:
  virtual ~LiveMedia() = default;
  // Screens and windows with thumbnails; throws on failure.
  virtual QCoro::Task<QList<ShareSource>> sources();
  // At most 15 pictures a second and 1920 × 1080, no sound; throws when the capture cannot start.
  virtual std::unique_ptr<LiveCapture> capture(const ShareSource& source, VideoRenderer& local);
  // A connection that sends the capture and receives nothing.
  virtual std::shared_ptr<LivePeer> sender(LiveCapture& capture, const PeerConfig& config);
  // A connection that receives one video into the renderer.
  virtual std::shared_ptr<LivePeer> receiver(VideoRenderer& renderer, const PeerConfig& config);
  // Readies a renderer for a received video before any connection is made for it; throws when it cannot
  // show one. A renderer that only holds pictures needs nothing.
  virtual void initRenderer(VideoRenderer& renderer);
};

namespace live_media {

// The server's ICE list (entries with "urls" as a text or a list, "username", "credential") in the stack's
// form: the first STUN address, and every TURN address with its credentials. Other schemes are skipped.
PeerConfig peerConfig(const QList<Json>& servers);

}  // namespace live_media
