// Character pictures: one pending download per key for the whole process, and the base pictures that
// the drawing documents start a layer from.
#include <QCoroFuture>
#include <QFile>
#include <QImage>
#include <QPromise>
#include <QRegularExpression>

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/bounds.h"
#include "app/core/kinds.h"
#include "app/core/launch.h"
#include "app/state/session.h"

namespace {

// A failed download is remembered as a missing picture, unless no whole answer came (no connection, an
// answer cut short or too slow): then those waiting get none, and `forget` drops the entry so that the
// next request tries again.
QCoro::Task<> settle(std::shared_ptr<QPromise<QByteArray>> promise, QCoro::Task<Session::Png> download,
                     std::function<void()> forget) {
  QByteArray png;
  bool unanswered = false;
  try {
    png = (co_await std::move(download)).value_or(QByteArray());
  } catch (const HttpFailure& e) {
    unanswered = !e.hasAnswer();
  } catch (...) {
  }
  promise->addResult(png);
  promise->finish();
  if (unanswered) forget();
}

Session::Png orNone(const QByteArray& png) {
  return png.isEmpty() ? std::nullopt : std::optional(png);
}

// The worker's turn, made outside the coroutine that awaits it: its frame holds only the task.
QCoro::Task<std::optional<std::optional<QByteArray>>> rgbaOn(Worker& worker, QByteArray png) {
  return worker.compute([png = std::move(png)] { return session::rgba(png); });
}

}  // namespace

QFuture<QByteArray> Session::_cached(const QString& key, std::function<QCoro::Task<Png>()> fetch) {
  const auto it = _pngs.constFind(key);
  if (it != _pngs.constEnd()) return *it;
  auto promise = std::make_shared<QPromise<QByteArray>>();
  promise->start();
  QFuture<QByteArray> future = promise->future();
  _pngs.insert(key, future);
  auto forget = [this, self = _life(), key] {
    if (!self) return;
    // Only a finished entry is this one: a newer request after a drop is still pending.
    const auto it = _pngs.constFind(key);
    if (it != _pngs.constEnd() && it->isFinished()) _pngs.remove(key);
  };
  launch(settle(promise, fetch(), std::move(forget)), QStringLiteral("[app] 그림 받기"));
  return future;
}

QFuture<QByteArray> Session::charPng(qint64 uid, qint64 version, const QString& part) {
  if (version <= 0) return QtFuture::makeReadyFuture(QByteArray());
  Api& api = *_api;
  return _cached(QStringLiteral("u%1:%2:%3").arg(uid).arg(version).arg(part),
                 [&api, uid, version, part] { return api.characterPng(uid, part, version); });
}

QFuture<QByteArray> Session::galleryPng(qint64 id, const QString& part) {
  Api& api = *_api;
  return _cached(QStringLiteral("g%1:%2").arg(id).arg(part),
                 [&api, id, part] { return api.galleryPng(id, part); });
}

QFuture<QByteArray> Session::libraryPng(qint64 id, const QString& part) {
  Api& api = *_api;
  return _cached(QStringLiteral("l%1:%2").arg(id).arg(part),
                 [&api, id, part] { return api.libraryPng(id, part); });
}

QCoro::Task<Session::Png> Session::myCharPng(QString part) {
  if (!user() || user()->charVersion <= 0) co_return std::nullopt;
  const Alive self = _life();
  const User me = *user();
  Png png;
  std::optional<QString> failure;
  try {
    png = co_await _api->myCharacterPng(part);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (png) co_return png;
  if (failure) AppLog::i(QStringLiteral("[draw] 내 캐릭터 바탕(self) 새 길 실패 — 옛 길로: ") + *failure);
  if (!self) co_return std::nullopt;
  co_return orNone(co_await charPng(me.id, me.charVersion, part));
}

QCoro::Task<LibraryPage> Session::library() {
  return _api->library();
}

QCoro::Task<std::optional<QByteArray>> Session::baseRgba(Png png) {
  if (!png) co_return std::nullopt;
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  auto reading = rgbaOn(_pictures, *png);
  co_return (co_await std::move(reading)).value_or(std::nullopt);
}

// ---- pictures from outside, on the session's worker ----

QCoro::Task<std::optional<picture_read::Read>> Session::_readOff(QByteArray bytes, bounds::PictureBound bound,
                                                                 QSize shown) {
  return _pictures.compute(
      [bytes = std::move(bytes), bound, shown] { return picture_read::read(bytes, bound, shown); });
}

QCoro::Task<std::optional<std::shared_ptr<const SpriteImages>>> Session::_spriteOff(
    QByteArray stand, std::optional<QByteArray> walk) {
  return _pictures.compute([stand = std::move(stand), walk = std::move(walk)] {
    return sprite::spriteFromPng(stand, walk ? std::optional<QByteArrayView>(*walk) : std::nullopt);
  });
}

void Session::_dropPngs(qint64 uid) {
  const QString prefix = QStringLiteral("u%1:").arg(uid);
  for (auto it = _pngs.begin(); it != _pngs.end();)
    it = it.key().startsWith(prefix) ? _pngs.erase(it) : std::next(it);
}

namespace session {

std::optional<QByteArray> rgba(const std::optional<QByteArray>& png) {
  if (!png) return std::nullopt;
  // Straight alpha, at the picture's own size: a base is taken only at the document's size.
  const picture_read::Read read =
      picture_read::read(*png, bounds::kLibraryPicture, QSize(), QImage::Format_RGBA8888);
  if (!read) throw std::runtime_error(read.refusal.toStdString());
  const QImage& image = read.image;
  const qsizetype row = qsizetype(image.width()) * 4;
  QByteArray out;
  out.reserve(row * image.height());
  for (int y = 0; y < image.height(); ++y)
    out.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
  return out;
}

QCoro::Task<std::optional<QByteArray>> loadCharBase(QString source, QString part) {
  static const QRegularExpression presetId(QStringLiteral("^[a-z][a-z0-9_-]{0,15}$"));
  try {
    const BaseSrc base = kinds::baseSrc(source);
    switch (base.kind) {
      case BaseKind::self: {
        Session* s = current();
        if (!s) co_return std::nullopt;
        const Session::Png png = co_await s->myCharPng(part);
        // Read again: the session may have gone while the picture came.
        s = current();
        if (!s) co_return std::nullopt;
        co_return co_await s->baseRgba(png);
      }
      case BaseKind::preset: {
        if (!presetId.match(base.rest).hasMatch()) co_return std::nullopt;
        QFile file(QStringLiteral(":/pondlark/presets/") + base.rest + u'-' + part + QStringLiteral(".png"));
        if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
        co_return rgba(file.readAll());
      }
      case BaseKind::gallery: {
        bool isNumber = false;
        const qint64 id = base.rest.toLongLong(&isNumber);
        Session* s = current();
        if (!isNumber || !s) co_return std::nullopt;
        const Session::Png png = orNone(co_await s->galleryPng(id, part));
        s = current();
        if (!s) co_return std::nullopt;
        co_return co_await s->baseRgba(png);
      }
      case BaseKind::none:
        break;
    }
  } catch (...) {
    // the drawing treats the base as missing
  }
  co_return std::nullopt;
}

}  // namespace session
