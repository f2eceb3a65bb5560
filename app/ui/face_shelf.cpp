#include "app/ui/face_shelf.h"

#include <algorithm>
#include <cmath>

#include "app/ui/char_avatar.h"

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
    _asked.clear();
  }
  _asked.insert(key);
  const QFuture<QByteArray> png = CharAvatar::picture(uid, version);
  if (png.isFinished()) {
    QByteArray bytes;
    try {
      if (png.resultCount() > 0) bytes = png.result();
    } catch (...) {
      bytes.clear();  // a failed download shows the doll
    }
    _keep(key, bytes);
    return _faces.value(key, _doll);
  }
  widgets::whenPng(png, this, [this, key, uid](const QByteArray& bytes, bool failed) {
    if (!_asked.contains(key)) return;  // the shelf was emptied meanwhile
    _keep(key, failed ? QByteArray() : bytes);
    emit arrived(uid);
  });
  return _doll;
}

void FaceShelf::_keep(const QString& key, const QByteArray& bytes) {
  const QImage image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
  _faces.insert(key, image.isNull() ? _doll : fitted(image, _px));
}
