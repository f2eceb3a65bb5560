#include "app/services/image_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <memory>
#include <stdexcept>

#include "app/core/latch.h"

const QString DialogImagePicker::kFilter =
    QStringLiteral("이미지 (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)");

QString DialogImagePicker::startFolder() {
  // Photos are kept there; the folder the app was started from means nothing to the user.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures;
  return QDir::homePath();
}

QCoro::Task<std::optional<QString>> DialogImagePicker::pickImage(ImageSource source) {
  if (source == ImageSource::camera) throw std::runtime_error("no camera on this system");
  auto* dialog = new QFileDialog(_parent, QString(), startFolder(), kFilter);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  Latch<std::optional<QString>> chosen;
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty())
      chosen.set(files.first());
    else
      chosen.set(std::nullopt);
  });
  // A dialog that goes with its parent counts as cancelled.
  auto gone = std::make_shared<bool>(false);
  QObject::connect(dialog, &QObject::destroyed, [chosen, gone] {
    *gone = true;
    chosen.set(std::nullopt);
  });
  dialog->open();
  std::optional<QString> file = co_await chosen;
  if (!*gone) dialog->deleteLater();
  co_return file;
}
