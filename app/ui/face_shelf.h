// Faces for painted lists: each user's standing frame fetched once from the avatars' source, read off the
// UI thread at the size the list shows and kept (a bounded number); the doll stands in until it is there,
// and `arrived` tells the list to paint again.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>

class FaceShelf : public QObject {
  Q_OBJECT
 public:
  static constexpr int kKept = 400;

  // Faces are kept at twice side, for screens of two device pixels to one.
  explicit FaceShelf(double side, QObject* parent = nullptr);

  // The face, or the doll while it loads, when there is none or when it does not decode.
  QImage face(qint64 uid, qint64 version);
  // Whether the face itself is there (a version of 0 or less has none to wait for).
  bool has(qint64 uid, qint64 version) const;

 signals:
  void arrived(qint64 uid);

 private:
  // Reads the bytes on the kit's worker, fitted to the shelf's size; empty bytes keep the doll.
  QCoro::Task<> _keep(QString key, qint64 uid, QByteArray bytes);

  int _px;
  QHash<QString, QImage> _faces;
  QSet<QString> _asked;
  QImage _doll;
};
