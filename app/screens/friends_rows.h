// The pieces of the friends page: one person's line (face with presence or status badge, name with the
// status tag, "@" user name) and the small ellipsis button that opens a friend's menu.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "app/core/models.h"

class QLabel;
class StatusTag;
class TextBlock;

namespace friends_screen {

// The status a line shows: the session's view of the person, unless that says "online", in which
// case the friend record's own status.
QString shownStatus(const QString& sessionStatus, const User& user);

}  // namespace friends_screen

class UserRow : public QWidget {
  Q_OBJECT
 public:
  enum class Badge { none, dot, mark };

  UserRow(const User& user, const QString& sessionStatus, QWidget* trailing = nullptr,
          QWidget* parent = nullptr);

  qint64 userId() const { return _id; }
  QString status() const { return _status; }
  Badge badge() const { return _badge; }
  bool dotLit() const { return _dotLit; }
  QString nameText() const;
  QString subText() const;
  StatusTag* tag() const { return _tag; }

 private:
  qint64 _id;
  QString _status;
  Badge _badge = Badge::none;
  bool _dotLit = false;
  TextBlock* _name;
  QLabel* _sub;
  StatusTag* _tag;
};

// A flat round button with the horizontal ellipsis.
class MoreButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit MoreButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
