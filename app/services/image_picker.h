// The platform's image picker behind a small interface, so that tests can script the user's choice.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

enum class ImageSource { gallery, camera };

class ImagePicker {
 public:
  virtual ~ImagePicker() = default;
  // The chosen file's path, or none when the user cancelled. A source the platform lacks fails.
  virtual QCoro::Task<std::optional<QString>> pickImage(ImageSource source) = 0;
};

// The desktop's open-file dialog for one existing file with an images filter, opening in the user's
// Pictures folder (else the home folder); it returns the chosen file unchanged. There is no camera here.
class DialogImagePicker final : public ImagePicker {
 public:
  // "이미지 (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)"
  static const QString kFilter;
  // Where the dialog opens.
  static QString startFolder();

  explicit DialogImagePicker(QWidget* parent = nullptr) : _parent(parent) {}
  QCoro::Task<std::optional<QString>> pickImage(ImageSource source) override;

 private:
  QPointer<QWidget> _parent;
};
