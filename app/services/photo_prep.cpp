#include "app/services/photo_prep.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoroFuture>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <stdexcept>

#include "app/core/applog.h"
#include "app/services/jpeg_meta.h"
#include "app/services/own_thread.h"

namespace {

QSize fittedSize(QSize size) {
  const int w = size.width();
  const int h = size.height();
  if (std::max(w, h) <= photo_prep::kLongSide) return size;
  if (h > w) return {std::max(1, qRound(double(w) * photo_prep::kLongSide / h)), photo_prep::kLongSide};
  return {photo_prep::kLongSide, std::max(1, qRound(double(h) * photo_prep::kLongSide / w))};
}

// JPEG has no transparency: what was see-through shows white, as on paper.
QImage opaque(const QImage& image) {
  if (!image.hasAlphaChannel()) return image;
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.setColorSpace(image.colorSpace());
  flat.fill(Qt::white);
  QPainter painter(&flat);
  painter.drawImage(0, 0, image);
  return flat;
}

}  // namespace

std::optional<PickedPhoto> photo_prep::normalizePhoto(const QByteArray& bytes) {
  QBuffer source;
  source.setData(bytes);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  reader.setAutoTransform(true);  // the orientation is baked into the pixels
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  const bool turned = reader.transformation() != QImageIOHandler::TransformationNone;

  if (jpeg_meta::isJpeg(bytes) && std::max(image.width(), image.height()) <= kLongSide &&
      bytes.size() <= kKeepBytes && !turned) {
    if (auto kept = jpeg_meta::stripped(bytes)) return PickedPhoto{*kept, image.width(), image.height()};
  }

  const QSize size = fittedSize(image.size());
  // Smooth scaling averages every source pixel under each target pixel when it shrinks.
  if (size != image.size()) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  image = opaque(image);

  QBuffer out;
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "jpeg");
  writer.setQuality(kQuality);
  writer.setOptimizedWrite(false);
  writer.setProgressiveScanWrite(false);
  if (!writer.write(image)) throw std::runtime_error(writer.errorString().toStdString());
  // The encoder copies the picture's text fields into comments; those go too.
  QByteArray jpeg = jpeg_meta::stripped(out.data()).value_or(out.data());
  return PickedPhoto{std::move(jpeg), image.width(), image.height()};
}

QCoro::Task<std::optional<PickedPhoto>> photo_prep::pickPhoto(ImagePicker& picker, ImageSource source) {
  const std::optional<QString> path = co_await picker.pickImage(source);
  if (!path) co_return std::nullopt;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error((*path + QStringLiteral(": ") + file.errorString()).toStdString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw std::runtime_error((*path + QStringLiteral(": ") + file.errorString()).toStdString());
  AppLog::i(QStringLiteral("[photo] 고름 ") + QString::number(bytes.size()) + QStringLiteral("B "));
  // The worker gets its own copy of the bytes and gives back the photo. The task is made before the
  // await, in a statement of its own: GCC 12 mishandles a lambda temporary that lives across a co_await.
  QCoro::Task<std::optional<PickedPhoto>> work =
      onOwnThread([bytes] { return photo_prep::normalizePhoto(bytes); });
  std::optional<PickedPhoto> photo = co_await std::move(work);
  co_return photo;
}
