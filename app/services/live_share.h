// The live screen share: the own share (a capture and one sending connection per viewer, announced every
// 10 s) and the live shares of others that this app receives, one LiveFeed per sharing user. Everything
// runs on the UI thread; changed() follows every change that the share button, the tiles and the viewers
// show.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/clock.h"
#include "app/core/json.h"
#include "app/services/live_media.h"

class ShareLink;

// One live share received from another user.
struct LiveFeed {
  qint64 uid = 0;
  std::unique_ptr<VideoRenderer> renderer = std::make_unique<VideoRenderer>();
  std::shared_ptr<LivePeer> pc;  // none until that user's first offer
  bool ready = false;            // the renderer was initialised
  bool hasVideo = false;         // video arrived and the connection has not failed since
  bool remoteSet = false;        // the current connection holds the user's offer
  QList<IceCandidate> pendingIce;
  int gen = 0;  // every offer taken; an older one's steps stop when it moved

  // Closes the connection and lets the renderer go; errors are ignored.
  void dispose();
};

class LiveShare : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kKeepAliveMs = 10'000;
  static constexpr qint64 kIceMaxAgeMs = 45 * 60'000;

  // Without a media stack nothing can be captured or received; the signalling still runs.
  explicit LiveShare(std::shared_ptr<LiveMedia> media = std::make_shared<LiveMedia>(),
                     QObject* parent = nullptr);
  ~LiveShare() override;

  // The session hands itself in when it is made (none when it goes); until then the share is idle.
  void attach(ShareLink* link);
  // The STUN address used while the server's ICE list could not be read ("stun:host:port"); tests and
  // the default leave it empty, the app's entry names a public one.
  QString fallbackStun;

  // ---- the own share ----
  virtual bool sharing() const { return _sharing; }
  qint64 room() const { return _room; }  // kept after the share stops
  const QString& sourceName() const { return _sourceName; }
  // Shows the own capture while sharing; null otherwise.
  VideoRenderer* localRenderer() const { return _localRenderer.get(); }
  // Connections made for viewers, connected or not.
  int viewerCount() const { return int(_viewers.size()); }
  QList<qint64> viewerIds() const;

  // Screens and windows with 320 × 180 thumbnails; an empty list after a failure (logged).
  QCoro::Task<QList<ShareSource>> sources();
  // True when the share runs; a refusal shows its own toast.
  QCoro::Task<bool> start(ShareSource source);
  QCoro::Task<> stop();
  // Stops, then drops every received feed (sign-out).
  virtual QCoro::Task<> reset();

  // ---- received shares ----
  // In the order they were made.
  QList<qint64> feedIds() const;
  // Null when that user's share is not received.
  const LiveFeed* feed(qint64 uid) const;

  // ---- from the session ----
  // One rtc message of another user; never throws (failures are logged).
  virtual void onSignal(qint64 from, RtcKind kind, const std::optional<Json>& cand,
                        const std::optional<QString>& sdp);
  // A live share-on (true) or any share-off (false) of another user.
  virtual QCoro::Task<> onRemoteShare(qint64 uid, bool on);

 signals:
  void changed();

 private:
  struct Viewer;
  void _notify() { emit changed(); }
  QCoro::Task<> _signal(qint64 from, RtcKind kind, std::optional<Json> cand, std::optional<QString> sdp);
  QCoro::Task<> _offerTo(qint64 uid);
  QCoro::Task<> _onOffer(qint64 from, std::optional<QString> sdp);
  QCoro::Task<> _onIce(qint64 from, std::optional<Json> cand);
  // Whether the feed's renderer could be readied; a failure is not logged.
  bool _initRenderer(LiveFeed& feed);
  void _drop(qint64 uid);
  QCoro::Task<PeerConfig> _config();
  void _keepAlive();
  LiveFeed* _feed(qint64 uid);
  std::shared_ptr<LivePeer> _viewer(qint64 uid) const;
  void _removeViewer(qint64 uid);

  std::shared_ptr<LiveMedia> _media;
  ShareLink* _link = nullptr;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  bool _sharing = false;
  qint64 _room = 0;
  std::unique_ptr<LiveCapture> _stream;
  std::unique_ptr<VideoRenderer> _localRenderer;
  QString _sourceName;
  std::vector<std::pair<qint64, std::shared_ptr<LivePeer>>> _viewers;  // in the order they asked
  TimerHandle _keepAliveTimer;
  std::vector<std::unique_ptr<LiveFeed>> _feeds;  // in the order they were made
  std::optional<QList<Json>> _ice;
  std::optional<qint64> _iceAt;  // monotonic ms of the last good fetch
};
