// A user's character in its standing frame, from the session's picture cache or a given pending result,
// with the packaged doll in place of a picture that is missing or broken.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

struct User;

namespace widgets {

// The picture in bytes, within the faces' bound, fitted inside shown; empty bytes, bytes that do not decode
// and a picture past the bound give the default doll; by default as large as the floor shows a character.
// On the calling thread: widgets that can wait read theirs on the kit's worker.
QImage charImageFromBytes(const QByteArray& bytes, QSize shown = QSize(320, 320));
// The packaged doll "assets/presets/doll-stand.png".
QImage defaultCharImage();
// Hands a picture's bytes to fn once the future has them (at once when it has), failed when it ended in
// an exception. Nothing runs after context is gone, however late the picture comes.
void whenPng(QFuture<QByteArray> png, QObject* context,
             std::function<void(const QByteArray&, bool failed)> fn);

}  // namespace widgets

// Where avatars without a given picture get one: the session's cached download of a user's standing
// frame. A failed result (an exception) shows the doll; a version of 0 or less completes with no bytes.
using CharPngSource = std::function<QFuture<QByteArray>(qint64 userId, qint64 charVersion)>;

class CharAvatar : public QWidget {
  Q_OBJECT
 public:
  enum class Shown { nothing, doll, picture };

  CharAvatar(qint64 userId, qint64 charVersion, double size, std::optional<QFuture<QByteArray>> png = {},
             QWidget* parent = nullptr);
  static CharAvatar* user(const User& user, double size, QWidget* parent = nullptr);

  // Installs the source of every avatar (the session does, once); returns the one before.
  static CharPngSource setSource(CharPngSource source);
  // A user's standing frame from that source, for faces painted without a widget; a version of 0 or less,
  // or no source, completes with no bytes.
  static QFuture<QByteArray> picture(qint64 userId, qint64 charVersion);

  // A new user, version or picture; the old picture stays until the new one is there.
  void set(qint64 userId, qint64 charVersion, std::optional<QFuture<QByteArray>> png = {});
  Shown shown() const { return _shown; }
  const QImage& image() const { return _image; }
  // Paints a picture fitted into box, its aspect kept.
  static void paintFitted(QPainter& p, const QImage& image, const QRectF& box);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _take(QFuture<QByteArray> png);
  // Empty bytes show the doll.
  QCoro::Task<> _show(QByteArray bytes, int gen);

  qint64 _userId = 0, _version = 0;
  double _size;
  QImage _image;
  Shown _shown = Shown::nothing;
  int _gen = 0;  // counts the pictures asked for: only the last one asked is shown
};
