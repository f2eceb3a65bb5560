// The home screen's header: the mark, the name and the beta chip, the own status, and the row of round
// buttons to the other pages, which shrinks as a whole when the window is narrow; and the red connection
// line under it.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

#include "app/core/kinds.h"

class BetaChip;
class QLabel;
class RoundIconButton;
class StatusDot;
class StatusMark;

namespace home_texts {

// The received-and-sent button's tooltip, with the count still waiting for delivery.
QString historyTooltip(qint64 pending);
// The own status's tooltip in the header.
QString statusTooltip(Status status, bool connected);

}  // namespace home_texts

// The own status in a 26-px square: a dot while online, else the status's mark; a tap opens the sheet.
class HeaderStatus : public QAbstractButton {
  Q_OBJECT
 public:
  explicit HeaderStatus(QWidget* parent = nullptr);
  void set(Status status, bool connected);
  Status status() const { return _status; }
  bool connected() const { return _connected; }
  // Online shows the dot, lit while connected; any other status its mark.
  bool showsDot() const;
  QSize sizeHint() const override { return {26, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Status _status = Status::online;
  bool _connected = false;
  StatusDot* _dot;
  StatusMark* _mark;
};

struct HeaderState {
  Status status = Status::online;  // the own effective status
  bool connected = false;
  qint64 pending = 0;       // items waiting in the outbox
  qint64 unopenedHere = 0;  // unopened items in the room on the floor
  qint64 unread = 0;        // received items not yet seen
  qint64 incoming = 0;      // friend requests
  bool signedIn = false;
  qint64 charVersion = 0;
  bool update = false;  // an update is known
};

class HomeHeader : public QWidget {
  Q_OBJECT
 public:
  enum Button { history, friends, rooms, share, character, desktop, settings, kButtons };

  explicit HomeHeader(QWidget* parent = nullptr);

  void set(const HeaderState& state);
  void setAction(Button b, std::function<void()> onTap);
  void setStatusAction(std::function<void()> onTap);
  // Puts button in b's place (the header takes it and lets the old one go): for a button that follows a
  // model of its own.
  void replaceButton(Button b, RoundIconButton* button);

  RoundIconButton* button(Button b) const { return _buttons.value(b); }
  HeaderStatus* status() const { return _status; }
  // The buttons' common size factor, 1 when the row fits.
  double buttonScale() const { return _scale; }

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _fit();

  QWidget* _mark;
  QLabel* _name;
  BetaChip* _beta;
  HeaderStatus* _status;
  QList<RoundIconButton*> _buttons;
  QWidget* _row;
  double _scale = 1;
};

// "연결 중… " and why, in red on a pale red strip.
class ConnLine : public QWidget {
  Q_OBJECT
 public:
  explicit ConnLine(QWidget* parent = nullptr);
  void setText(const QString& why);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _label;
};
