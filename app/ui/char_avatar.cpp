/*
 * Shows a user's picture in a small widget, or the packaged doll when there are no usable bytes. A
 * new user or version asks the installed source for a future; whenPng hands over its bytes, _show
 * has them read on the worker and paintEvent draws the result. Pictures may arrive in another
 * order than they were asked for, so each pending one takes a number from _gen and is dropped if
 * that is no longer the latest.
 */
#include "app/ui/char_avatar.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "app/core/launch.h"
#include "app/core/models.h"
#include "app/ui/picture_worker.h"

namespace {

// Made on first use, so the order of static initialisation does not matter; until setSource fills
// it, it tests false.
CharPngSource& source() {
  static CharPngSource s;
  return s;
}

}  // namespace

QImage widgets::defaultCharImage() {
  static const QImage doll(QStringLiteral(":/pondlark/presets/doll-stand.png"));
  return doll;
}

QImage widgets::charImageFromBytes(const QByteArray& bytes, QSize shown) {
  if (bytes.isEmpty()) return defaultCharImage();
  const picture_read::Read read = picture_read::read(bytes, bounds::kFace, shown);
  return read ? read.image : defaultCharImage();
}

CharAvatar::CharAvatar(qint64 userId, qint64 charVersion, double size, std::optional<QFuture<QByteArray>> png,
                       QWidget* parent)
    : QWidget(parent), _size(size) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Both fields start at 0, so without this a user 0 with version 0 would look unchanged to set
  // and the widget would stay blank.
  _version = -1;  // nothing asked yet
  set(userId, charVersion, std::move(png));
}

CharAvatar* CharAvatar::user(const User& user, double size, QWidget* parent) {
  return new CharAvatar(user.id, user.charVersion, size, std::nullopt, parent);
}

void widgets::whenPng(QFuture<QByteArray> png, QObject* context,
                      std::function<void(const QByteArray&, bool failed)> fn) {
  const auto deliver = [fn](const QFuture<QByteArray>& done) {
    try {
      fn(done.resultCount() > 0 ? done.result() : QByteArray(), false);
    } catch (...) {
      fn({}, true);
    }
  };
  // Here fn runs before whenPng returns, so a caller must have its state ready: _take raises _gen
  // first.
  if (png.isFinished()) {
    deliver(png);
    return;
  }
  // A watcher owned by the context, not a continuation bound to it: a continuation whose context is
  // gone when the picture arrives stops the process.
  auto* watcher = new QFutureWatcher<QByteArray>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, deliver] {
    // Not deleted at once, as this runs inside the watcher's own signal and its future is still
    // read below.
    watcher->deleteLater();
    deliver(watcher->future());
  });
  // Comes after the connect, so a future that finishes in between is still reported.
  watcher->setFuture(png);
}

CharPngSource CharAvatar::setSource(CharPngSource s) {
  return std::exchange(source(), std::move(s));
}

QFuture<QByteArray> CharAvatar::picture(qint64 userId, qint64 charVersion) {
  if (charVersion <= 0 || !source()) return QtFuture::makeReadyFuture(QByteArray());
  return source()(userId, charVersion);
}

QSize CharAvatar::sizeHint() const {
  const int s = int(std::ceil(_size));
  return QSize(s, s);
}

void CharAvatar::set(qint64 userId, qint64 charVersion, std::optional<QFuture<QByteArray>> png) {
  // A given png passes even for the same user and version, since it may hold another picture.
  if (!png && userId == _userId && charVersion == _version) return;
  _userId = userId;
  _version = charVersion;
  if (png) {
    _take(*png);
    return;
  }
  if (charVersion <= 0 || !source()) {
    _show({}, false);
    return;
  }
  _take(source()(userId, charVersion));
}

void CharAvatar::_take(QFuture<QByteArray> png) {
  const int gen = ++_gen;
  widgets::whenPng(png, this, [this, gen](const QByteArray& bytes, bool failed) {
    if (_gen == gen) launch(_show(failed ? QByteArray() : bytes, gen), QStringLiteral("[ui] 캐릭터 얼굴"));
  });
}

QCoro::Task<> CharAvatar::_show(QByteArray bytes, int gen) {
  QImage picture;
  if (!bytes.isEmpty()) {
    // Read on the kit's worker at twice the shown size, for screens of two device pixels to one.
    const QSize shown = sizeHint() * 2;
    // For a size of 40 the picture is read to fit 80 by 80. A null result becomes the doll below.
    picture = (co_await alive(this, picture_worker::read(bytes, bounds::kFace, shown))).image;
  }
  if (_gen != gen) co_return;  // a newer picture was asked for meanwhile
  _shown = picture.isNull() ? Shown::doll : Shown::picture;
  _image = picture.isNull() ? widgets::defaultCharImage() : picture;
  update();
}

void CharAvatar::paintFitted(QPainter& p, const QImage& image, const QRectF& box) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
  // The smaller ratio fits both sides: 100 by 200 in a 50 by 50 box gives k = 0.25, so 25 by 50,
  // centred with 12.5 free at the left and right.
  const double k = std::min(box.width() / image.width(), box.height() / image.height());
  const QSizeF s(image.width() * k, image.height() * k);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(
      QRectF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()),
      image);
  p.restore();
}

void CharAvatar::paintEvent(QPaintEvent*) {
  if (_shown == Shown::nothing) return;
  QPainter p(this);
  paintFitted(p, _image, QRectF(rect()));
}
