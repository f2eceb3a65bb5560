// The problem report: the card at the top of the settings page, and the dialog that sends a note with the
// app log and, when one was picked, a screenshot.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/widgets.h"

class TextArea;

struct ProblemReportHooks {
  // A picked picture's bytes; none when the user cancelled. A failure throws.
  std::function<QCoro::Task<std::optional<QByteArray>>()> pick;
  // Uploads the log with the note; true when it went.
  std::function<QCoro::Task<bool>(QString note)> sendLog;
  // The picture after the log; its answer is not used.
  std::function<QCoro::Task<bool>(QByteArray shot, QString note)> sendShot;
  std::function<void(const QString& text)> toast;
};

class ReportCard : public PaperCard {
  Q_OBJECT
 public:
  explicit ReportCard(std::function<void()> onReport, QWidget* parent = nullptr);
  PaperButton* button() const { return _button; }

 private:
  PaperButton* _button;
};

// The picture of the attachment: cropped to fill a rounded square.
class ShotThumb : public QWidget {
  Q_OBJECT
 public:
  explicit ShotThumb(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  QSize sizeHint() const override { return {46, 46}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _image;
};

// The dialog's content: the note and the attachment.
class ReportForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxNote = 200;

  ReportForm(ProblemReportHooks hooks, QWidget* parent = nullptr);

  TextArea* note() const { return _note; }
  PaperButton* attachButton() const { return _attach; }
  TextButton* removeButton() const { return _remove; }
  const std::optional<QByteArray>& shot() const { return _shot; }
  QString shotText() const;

 private:
  QCoro::Task<> _pick();
  void _setShot(std::optional<QByteArray> shot);

  ProblemReportHooks _hooks;
  TextArea* _note;
  PaperButton* _attach;
  QWidget* _attached;
  ShotThumb* _thumb;
  QLabel* _shotText;
  TextButton* _remove;
  std::optional<QByteArray> _shot;
  bool _picking = false;
};

namespace report {

// Asks for the note and the picture, then sends: the log first, the picture only after the log went.
QCoro::Task<> run(QWidget* from, ProblemReportHooks hooks);

}  // namespace report
