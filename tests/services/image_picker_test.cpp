/*
 * Exercises the photo pick at two levels. PickPhotoTest feeds photo_prep::pickPhoto from a
 * scripted picker and real files in a temporary folder, then checks the prepared photo, the log
 * line, and how a cancel differs from a failure. DialogPickerTest runs DialogImagePicker itself,
 * finds its file dialog among the application's windows and closes it in code. In both, capture
 * holds the pick and wait has to succeed before the result is read.
 */
#include "app/services/image_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <deque>
#include <stdexcept>

#include "app/services/jpeg_meta.h"
#include "app/services/photo_prep.h"
#include "tests/services/log_tail.h"
#include "tests/services/photo_fixtures.h"
#include "tests/support/capture.h"
#include "tests/support/spin.h"

namespace {

using namespace photo_fixtures;

// Answers each pick with the next scripted answer: a path, a cancel, or a failure; fails on a pick nobody
// scripted.
class ScriptedPicker final : public ImagePicker {
 public:
  // fail wins over path; with fail unset, an empty path is a cancel.
  struct Answer {
    std::optional<QString> path;
    bool fail = false;
  };
  std::deque<Answer> answers;
  QList<ImageSource> asked;

  // The co_return makes this a coroutine, so both throws end up in the returned task and reach
  // whoever awaits it, not the caller of pickImage.
  QCoro::Task<std::optional<QString>> pickImage(ImageSource source) override {
    asked << source;
    if (answers.empty()) throw std::logic_error("an unexpected pick");
    const Answer a = answers.front();
    answers.pop_front();
    if (a.fail) throw std::runtime_error("the picker broke");
    co_return a.path;
  }
};

class PickPhotoTest : public testing::Test {
 protected:
  // The file is closed, and so flushed, when f goes out of scope, before a test hands the path to
  // the picker.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = dir.path() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  Captured<std::optional<PickedPhoto>> pick() {
    auto c = capture(photo_prep::pickPhoto(picker));
    EXPECT_TRUE(c.wait(10000));
    return c;
  }

  QTemporaryDir dir;
  ScriptedPicker picker;
  LogTail log;
};

TEST_F(PickPhotoTest, APickedImageIsPreparedOffTheUiThreadAndLogged) {
  const QByteArray png = encode(picture(2400, 1200), "png");
  picker.answers.push_back({file(QStringLiteral("사진 1.png"), png)});
  const auto c = pick();
  const std::optional<PickedPhoto> photo = c.get();
  ASSERT_TRUE(photo.has_value());
  // The longer side comes down from 2400 to 1600, a factor of 2/3, and 1200 becomes 800 by the
  // same factor.
  EXPECT_EQ(QSize(photo->width, photo->height), QSize(1600, 800));
  EXPECT_TRUE(jpeg_meta::isJpeg(photo->bytes));
  EXPECT_EQ(picker.asked, QList<ImageSource>{ImageSource::gallery});
  // The logged size is that of the picked PNG, not of the JPEG made from it, and list equality
  // also demands exactly one such line.
  EXPECT_EQ(log.starting("[photo]"), QStringList{QStringLiteral("I [photo] 고름 %1B ").arg(png.size())});
}

TEST_F(PickPhotoTest, CancelAndNoImageGiveNoneAndFailuresReachTheCaller) {
  picker.answers.push_back({std::nullopt});
  EXPECT_FALSE(pick().get().has_value());
  EXPECT_TRUE(log.starting("[photo]").isEmpty()) << "a cancel reads nothing";

  // This file can be read but holds no image, which gives none just as a cancel does.
  picker.answers.push_back({file(QStringLiteral("notes.txt"), "just words")});
  EXPECT_FALSE(pick().get().has_value());

  picker.answers.push_back({ScriptedPicker::Answer{std::nullopt, true}});
  EXPECT_TRUE(pick().failed());
  picker.answers.push_back({dir.path() + QStringLiteral("/gone.jpg")});
  EXPECT_TRUE(pick().failed()) << "an unreadable file is a failure, not a cancel";
}

// The dialog as a user sees it: a file dialog for one existing image.
class DialogPickerTest : public testing::Test {
 protected:
  // Only a visible dialog counts, so one already accepted or rejected is passed over when a test
  // opens a second.
  static QFileDialog* openDialog() {
    QFileDialog* found = nullptr;
    spinUntilOr("the file dialog to show", [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) found = d;
      return found != nullptr;
    });
    return found;
  }
  QTemporaryDir dir;
};

// The home folder is expected only while no Pictures folder exists; the test that creates one
// comes after this.
TEST_F(DialogPickerTest, OffersImagesAndAnswersTheChosenFileOrNone) {
  const QString photo = dir.path() + QStringLiteral("/그림.jpg");
  QFile f(photo);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(encode(picture(10, 10), "jpeg"));
  f.close();
  DialogImagePicker picker;

  auto chosen = capture(picker.pickImage(ImageSource::gallery));
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(
      dialog->nameFilters(),
      QStringList{QStringLiteral("이미지 (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)")});
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir::home().canonicalPath()) << "no Pictures folder";
  dialog->setDirectory(dir.path());
  dialog->selectFile(photo);
  // QFileDialog makes accept protected while QDialog has it public; the call is virtual, so the
  // file dialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_TRUE(chosen.wait());
  EXPECT_EQ(chosen.get(), std::optional<QString>(photo));

  auto cancelled = capture(picker.pickImage(ImageSource::gallery));
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  ASSERT_TRUE(cancelled.wait());
  EXPECT_EQ(cancelled.get(), std::nullopt);

  auto camera = capture(picker.pickImage(ImageSource::camera));
  ASSERT_TRUE(camera.wait());
  EXPECT_TRUE(camera.failed()) << "no camera here";
}

TEST_F(DialogPickerTest, OpensInThePicturesFolder) {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // Checked before mkpath, so that no folder is created outside the home directory.
  ASSERT_TRUE(pictures.startsWith(QDir::homePath())) << "the test's own home";
  ASSERT_TRUE(QDir().mkpath(pictures));
  DialogImagePicker picker;
  auto chosen = capture(picker.pickImage(ImageSource::gallery));
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(pictures).canonicalPath());
  dialog->reject();
  ASSERT_TRUE(chosen.wait());
}

TEST_F(DialogPickerTest, ADialogThatGoesWithItsParentCountsAsCancelled) {
  auto parent = std::make_unique<QWidget>();
  DialogImagePicker picker(parent.get());
  auto chosen = capture(picker.pickImage(ImageSource::gallery));
  ASSERT_NE(openDialog(), nullptr);
  // Nobody accepts or rejects the dialog here: it is destroyed along with its parent, and the
  // waiting pick still has to finish.
  parent.reset();
  ASSERT_TRUE(chosen.wait());
  EXPECT_EQ(chosen.get(), std::nullopt);
}

}  // namespace
