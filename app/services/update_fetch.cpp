/*
 * Performs one GET per call: get() and download() both go through _exchange(), which differs only
 * in where the body goes. With a path, the pieces are written as they arrive; without one, the
 * body waits in the reply and is returned. Watch aborts a reply that stays silent too long, which
 * also ends the wait in _exchange(). The outcome is then judged in a fixed order: time-out, failed
 * write, no HTTP status, status outside 200..299. A failed download leaves its partial file
 * behind.
 */
#include "app/services/update_fetch.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "app/core/clock.h"

namespace {

// Connect phase until the first sign of an answer, then the receive bound, renewed by every piece that
// arrives.
class Watch {
 public:
  Watch(Timers& timers, QNetworkReply* reply) : _timers(timers), _reply(reply) {
    _arm(UpdateFetch::kConnectTimeoutMs);
    auto heard = [this] { _arm(UpdateFetch::kReceiveTimeoutMs); };
    QObject::connect(reply, &QNetworkReply::encrypted, &_ctx, heard);
    QObject::connect(reply, &QNetworkReply::requestSent, &_ctx, heard);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &_ctx, heard);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &_ctx, heard);
  }
  bool timedOut() const { return _timedOut; }
  void finish() { _timer.cancel(); }

 private:
  void _arm(qint64 ms) {
    _timer = _timers.once(ms, [this] {
      // Set before the abort, which finishes the reply at once and may resume the waiting code.
      _timedOut = true;
      _reply->abort();
    });
  }

  Timers& _timers;
  QNetworkReply* _reply;
  bool _timedOut = false;
  TimerHandle _timer;
  // Declared last, so destroyed first: the connections end before the members their lambda uses.
  QObject _ctx;
};

}  // namespace

UpdateFetch::UpdateFetch(Timers& timers) : _timers(timers), _nam(new QNetworkAccessManager) {
  // A redirect may not leave the server the address named.
  _nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

UpdateFetch::~UpdateFetch() {
  for (QNetworkReply* reply : _nam->findChildren<QNetworkReply*>())
    reply->abort();
}

QCoro::Task<QByteArray> UpdateFetch::get(QUrl url) {
  co_return co_await _exchange(std::move(url), QString());
}

QCoro::Task<> UpdateFetch::download(QUrl url, QString path) {
  (void)co_await _exchange(std::move(url), std::move(path));
}

QCoro::Task<QByteArray> UpdateFetch::_exchange(QUrl url, QString path) {
  std::unique_ptr<QFile> file;
  // Opened before the request, so a path that cannot be written costs no download.
  if (!path.isEmpty()) {
    file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw UpdateFetchError((path + QStringLiteral(": ") + file->errorString()).toStdString());
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  QNetworkReply* reply = _nam->get(request);
  bool writeFailed = false;
  if (file) {
    // The references stay valid because file and writeFailed live in the coroutine frame,
    // suspended until the reply finishes.
    QObject::connect(reply, &QIODevice::readyRead, reply, [&file, &writeFailed, reply] {
      const QByteArray piece = reply->readAll();
      if (!writeFailed && file->write(piece) != piece.size()) {
        writeFailed = true;
        reply->abort();
      }
    });
  }
  Watch watch(_timers, reply);
  co_await reply;
  watch.finish();
  // Deletion waits for the event loop, and no await follows, so the reply can still be read below.
  reply->deleteLater();

  // Both own aborts come first: an aborted reply may already carry status 200 with only part of
  // the body.
  if (watch.timedOut()) throw UpdateFetchError("time-out: " + url.toString().toStdString());
  if (writeFailed) throw UpdateFetchError((path + QStringLiteral(": ") + file->errorString()).toStdString());
  const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
  if (status == 0)
    throw UpdateFetchError((url.toString() + QStringLiteral(": ") + reply->errorString()).toStdString());
  if (status < 200 || status > 299)
    throw UpdateFetchError(
        (url.toString() + QStringLiteral(": HTTP ") + QString::number(status)).toStdString());
  // The whole body for get(); for a download, what readyRead had not yet taken.
  QByteArray rest = reply->readAll();
  if (!file) co_return rest;
  if (file->write(rest) != rest.size() || !file->flush())
    throw UpdateFetchError((path + QStringLiteral(": ") + file->errorString()).toStdString());
  file->close();
  co_return QByteArray();
}
