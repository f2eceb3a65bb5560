// The region share: a rectangle of the screen picked on the host, sent to the room as JPEG pictures every
// 250 ms while they change. UI thread only; changed() follows a start, a stop and every picture made.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/core/clock.h"
#include "app/services/overlay_channel.h"

class ShareLink;

// The host's region picker and capture; the overlay channel in the app.
class RegionHost {
 public:
  virtual ~RegionHost() = default;
  virtual QCoro::Task<std::optional<OverlayChannel::Region>> pickRegion();
  virtual QCoro::Task<std::optional<QByteArray>> captureRegion(int x, int y, int w, int h, int maxW,
                                                               int quality);
};

namespace region_share {

constexpr int kMaxW = 640;
constexpr int kQuality = 50;
constexpr int kSmallMaxW = 480;
constexpr int kSmallQuality = 40;
constexpr qint64 kRetryAbove = 225'280;  // bytes
constexpr qint64 kTickMs = 250;

// The change test: equal lengths and equal bytes at no more than 4096 evenly spaced positions.
bool sameBytes(const QByteArray& a, const QByteArray& b);
// The height sent with a picture of the given width taken from a w × h region (halves away from zero,
// within 1 … 16384).
int reportedHeight(int reportedW, int w, int h);

}  // namespace region_share

class ScreenShare : public QObject {
  Q_OBJECT

 public:
  explicit ScreenShare(std::shared_ptr<RegionHost> host = std::make_shared<RegionHost>(),
                       QObject* parent = nullptr);
  ~ScreenShare() override;

  // The session hands itself in when it is made (none when it goes).
  void attach(ShareLink* link);

  virtual bool sending() const { return _sending; }
  // The region in the picker's screen coordinates.
  int x() const { return _x; }
  int y() const { return _y; }
  int w() const { return _w; }
  int h() const { return _h; }
  // Pictures an open socket took, and pictures made, since the start.
  qint64 sent() const { return _sent; }
  qint64 seq() const { return _seq; }
  qint64 room() const { return _room; }

  // Lets the user pick a region and starts; false after a toast, or quietly when the pick was cancelled.
  QCoro::Task<bool> start();
  QCoro::Task<> stop(QString reason = {});

 signals:
  void changed();

 private:
  QCoro::Task<> _tick();

  std::shared_ptr<RegionHost> _host;
  ShareLink* _link = nullptr;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  bool _sending = false;
  int _x = 0, _y = 0, _w = 0, _h = 0;
  qint64 _sent = 0;
  qint64 _seq = 0;
  qint64 _room = 0;
  TimerHandle _timer;
  quint64 _run = 0;  // moves at every start and stop: a tick that waited across one drops its picture
  bool _busy = false;
  std::optional<QByteArray> _last;
};
