/*
 * Hands out face pictures at once, using a doll until the real one has been fetched and decoded.
 * _asked stops repeated fetches, and _keep() stores the result and emits arrived() so that the
 * list can call face() again.
 */
#include "app/ui/face_shelf.h"

#include <algorithm>
#include <cmath>

#include "app/core/launch.h"
#include "app/ui/char_avatar.h"
#include "app/ui/picture_worker.h"

namespace {

QString keyOf(qint64 uid, qint64 version) {
  return QString::number(uid) + u':' + QString::number(version);
}

QImage fitted(const QImage& image, int px) {
  if (image.isNull() || (image.width() <= px && image.height() <= px)) return image;
  return image.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

FaceShelf::FaceShelf(double side, QObject* parent)
    : QObject(parent),
      _px(std::max(1, int(std::ceil(2 * side)))),
      _doll(fitted(widgets::defaultCharImage(), _px)) {}

bool FaceShelf::has(qint64 uid, qint64 version) const {
  return version <= 0 || _faces.contains(keyOf(uid, version));
}

QImage FaceShelf::face(qint64 uid, qint64 version) {
  if (version <= 0) return _doll;
  const QString key = keyOf(uid, version);
  if (auto it = _faces.constFind(key); it != _faces.constEnd()) return *it;
  if (_asked.contains(key)) return _doll;
  if (_faces.size() >= kKept) {
    // Only what the lists show now is asked for again, from the session's cache.
    _faces.clear();
    // Cleared together with _faces, or a dropped face would count as asked for and show the doll
    // for good. Reads still under way then find their key gone and are discarded.
    _asked.clear();
  }
  _asked.insert(key);
  widgets::whenPng(CharAvatar::picture(uid, version), this,
                   [this, key, uid](const QByteArray& bytes, bool failed) {
                     if (_asked.contains(key))
                       launch(_keep(key, uid, failed ? QByteArray() : bytes), QStringLiteral("[ui] 얼굴"));
                   });
  return _doll;
}

QCoro::Task<> FaceShelf::_keep(QString key, qint64 uid, QByteArray bytes) {
  QImage image;
  if (!bytes.isEmpty())
    image = (co_await alive(this, picture_worker::read(bytes, bounds::kFace, QSize(_px, _px)))).image;
  if (!_asked.contains(key)) co_return;  // the shelf was emptied meanwhile
  // A failure stores the doll under the key, so has() turns true and the face is not fetched again
  // while kept.
  _faces.insert(key, image.isNull() ? _doll : image);
  emit arrived(uid);
}
