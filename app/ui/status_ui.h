// Statuses on screen: their colours and texts, the round mark, the tag of mark and name, the banners for
// do-not-disturb and invisible mode, the do-not-disturb hint, and the picker with its sheet.
#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <functional>

#include "app/core/clock.h"
#include "app/core/kinds.h"
#include "app/ui/changes.h"
#include "app/ui/time_text.h"

class QLabel;
class PaperButton;
class StatusPicker;

// What the status controls need of the signed-in session.
struct StatusHooks {
  std::function<Status()> status;                         // the own effective status
  std::function<qint64()> until;                          // its end time, Unix s, 0 for none
  std::function<QCoro::Task<>(Status status)> setStatus;  // sets it (and tells the server)
  std::function<void(const QString& text)> toast;
  Changes changes;               // the session's notifications
  const Clock* clock = nullptr;  // for the end-time text
  QTimeZone zone = QTimeZone::systemTimeZone();
};

namespace status_ui {

QRgb statusColor(Status status);
// The hint under offline recipients, the same for every kind of item.
QString keepHint(ItemKind kind);
// text, and under it the invisible-mode note while ownStatus is invisible.
QString withInvisibleNote(const QString& text, Status ownStatus);
// Sets the status, then toasts leaving invisible mode for online, or entering do-not-disturb.
QCoro::Task<> applyStatus(StatusHooks hooks, Status status);
// The own-status sheet; completes when it has closed.
QCoro::Task<> showStatusSheet(QWidget* from, StatusHooks hooks);

}  // namespace status_ui

// The round mark of a status in a square: paper rim, the status's colour, a ring and the sign.
class StatusMark : public QWidget {
  Q_OBJECT
 public:
  explicit StatusMark(Status status = Status::online, double size = 16, QWidget* parent = nullptr);
  void setStatus(Status status);
  Status status() const { return _status; }
  static void paint(QPainter& p, const QRectF& square, Status status);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Status _status;
  double _size;
};

// Mark and name of any status but online, for which it takes no room.
class StatusTag : public QWidget {
  Q_OBJECT
 public:
  explicit StatusTag(Status status = Status::online, double size = 12, QWidget* parent = nullptr);
  void setStatus(Status status);
  Status status() const { return _status; }
  QString nameText() const;

  // The tag as painted rows draw it: its width at a size (0 for online, which shows none), and the tag
  // with its left end at x, centred on cy.
  static double paintedWidth(Status status, double size);
  static void paint(QPainter& p, double x, double cy, Status status, double size);

 private:
  void _show(Status status);

  Status _status = Status::online;
  StatusMark* _mark;
  QLabel* _name;
};

// The full-width banner of do-not-disturb or invisible mode with its "끄기" button.
class StatusBanner : public QWidget {
  Q_OBJECT
 public:
  StatusBanner(Status status, std::function<void()> onOff, QWidget* parent = nullptr);
  PaperButton* offButton() const { return _off; }
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Status _status;
  QLabel* _text;
  PaperButton* _off;
};

class DndBar : public StatusBanner {
  Q_OBJECT
 public:
  explicit DndBar(std::function<void()> onOff, QWidget* parent = nullptr);
};

class InvisibleBar : public StatusBanner {
  Q_OBJECT
 public:
  explicit InvisibleBar(std::function<void()> onOff, QWidget* parent = nullptr);
};

// The strip that says recipients are in do-not-disturb.
class DndHint : public QWidget {
  Q_OBJECT
 public:
  DndHint(const QString& name = {}, int count = 0, bool inChat = true, QWidget* parent = nullptr);
  void set(const QString& name, int count, bool inChat);
  QString text() const { return text(_name, _count, _inChat); }
  static QString text(const QString& name, int count, bool inChat);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _name;
  int _count;
  bool _inChat;
};

// One row of the picker: mark, name (with the end time when selected), description, check.
class StatusRow : public QAbstractButton {
  Q_OBJECT
 public:
  StatusRow(Status status, QWidget* parent = nullptr);
  void set(bool selected, const QString& untilText);
  Status status() const { return _status; }
  bool selected() const { return _selected; }
  QString untilText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Status _status;
  bool _selected = false;
  QLabel* _until;
  QWidget* _check;
};

class StatusPicker : public QWidget {
  Q_OBJECT
 public:
  static const QList<Status>& rowStatuses();  // online, busy, dnd, invisible

  StatusPicker(StatusHooks hooks, std::function<void()> onPicked = {}, QWidget* parent = nullptr);

  // Shows the session's status as it is now; runs on every notification of the session.
  void refresh();
  QList<StatusRow*> rows() const { return _rows; }
  QString footer() const;
  // What a tap on the row of status sets: the row's status, or online for the selected row's second tap.
  Status choiceFor(Status status) const;

 private:
  void _pick(Status status);

  StatusHooks _hooks;
  std::function<void()> _onPicked;
  QList<StatusRow*> _rows;
  QLabel* _footer;
};
