#include "app/services/live_media.h"

#include <QUrl>
#include <stdexcept>

#include "app/core/models.h"

void VideoRenderer::present(QImage picture) {
  if (picture.isNull()) return;
  _frame = std::move(picture);
  ++_frames;
  emit frameArrived();
}

void VideoRenderer::clear() {
  _frame = QImage();
}

QCoro::Task<QList<ShareSource>> LiveMedia::sources() {
  throw std::runtime_error("no media stack");
  co_return {};
}

std::unique_ptr<LiveCapture> LiveMedia::capture(const ShareSource&, VideoRenderer&) {
  throw std::runtime_error("no media stack");
}

std::shared_ptr<LivePeer> LiveMedia::sender(LiveCapture&, const PeerConfig&) {
  throw std::runtime_error("no media stack");
}

std::shared_ptr<LivePeer> LiveMedia::receiver(VideoRenderer&, const PeerConfig&) {
  throw std::runtime_error("no media stack");
}

void LiveMedia::initRenderer(VideoRenderer&) {}

QLatin1String peerStateName(PeerState state) {
  switch (state) {
    case PeerState::fresh:
      return QLatin1String("new");
    case PeerState::connecting:
      return QLatin1String("connecting");
    case PeerState::connected:
      return QLatin1String("connected");
    case PeerState::disconnected:
      return QLatin1String("disconnected");
    case PeerState::failed:
      return QLatin1String("failed");
    case PeerState::closed:
      return QLatin1String("closed");
  }
  return QLatin1String("?");
}

namespace live_media {

PeerConfig peerConfig(const QList<Json>& servers) {
  PeerConfig config;
  for (const Json& entry : servers) {
    if (!entry.is_object()) continue;
    QStringList urls;
    const Json& u = models::field(entry, "urls");
    if (u.is_string()) urls.append(models::asStr(u));
    if (u.is_array())
      for (const Json& one : u)
        if (one.is_string()) urls.append(models::asStr(one));
    const QString user = models::asStr(models::field(entry, "username"));
    const QString pass = models::asStr(models::field(entry, "credential"));
    for (const QString& url : urls) {
      const qsizetype colon = url.indexOf(u':');
      if (colon <= 0) continue;
      const QString scheme = url.left(colon).toLower();
      QString rest = url.mid(colon + 1);
      while (rest.startsWith(u'/'))
        rest.remove(0, 1);
      if (rest.isEmpty()) continue;
      if (scheme == QLatin1String("stun") || scheme == QLatin1String("stuns")) {
        // The stack takes one STUN server: the first.
        if (config.stun.isEmpty()) config.stun = scheme + QStringLiteral("://") + rest;
      } else if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
        // Credentials travel inside the address, so they are percent-encoded there.
        const QString auth = QString::fromLatin1(QUrl::toPercentEncoding(user)) + u':' +
                             QString::fromLatin1(QUrl::toPercentEncoding(pass)) + u'@';
        config.turns.append(scheme + QStringLiteral("://") + auth + rest);
      }
    }
  }
  return config;
}

}  // namespace live_media
