// One room of the rooms page: name, kind and "지금 바닥", the members as chips, the owner's kind switch,
// and the buttons that put it on the floor, invite to it and leave it.
#pragma once

#include <QCoroTask>
#include <QList>
#include <optional>

#include "app/core/models.h"
#include "app/screens/screen_context.h"
#include "app/ui/widgets.h"

class KindTag;
class QLabel;
class StatusMark;
class Switch;

// A member's chip: face with the status mark, shown name, and the star after the owner's.
class MemberChip : public QWidget {
  Q_OBJECT
 public:
  MemberChip(const User& user, const QString& shownName, bool owner, QWidget* parent = nullptr);
  qint64 userId() const { return _id; }
  QString name() const;
  bool star() const { return _star != nullptr; }
  // The mark shows for any effective status but online.
  void setStatus(const QString& status);
  QString markStatus() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qint64 _id;
  QLabel* _name;
  QLabel* _star = nullptr;
  StatusMark* _mark;
};

class RoomCard : public PaperCard {
  Q_OBJECT
 public:
  RoomCard(const ScreenContext& ctx, Room room, QWidget* parent = nullptr);

  const Room& room() const { return _room; }
  bool current() const;
  bool messenger() const;
  KindTag* kindTag() const { return _kind; }
  QWidget* nowPill() const { return _now; }
  QList<MemberChip*> chips() const { return _chips; }
  // The owner's only.
  Switch* kindSwitch() const { return _switch; }
  QString switchSubtitle() const;
  PaperButton* floatButton() const { return _float; }
  PaperButton* inviteButton() const { return _invite; }
  PaperButton* leaveButton() const { return _leave; }
  QLabel* messengerLine() const { return _messengerLine; }

  // Shows the session as it is now: current room, kind, statuses.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<> _switchKind(bool messenger);
  QCoro::Task<> _leaveAsked();
  void _floatIt();

  ScreenContext _ctx;
  Room _room;
  std::optional<bool> _kindAsked;  // the kind being saved; the switch shows the session's otherwise
  KindTag* _kind;
  QWidget* _now;
  QList<MemberChip*> _chips;
  Switch* _switch = nullptr;
  QLabel* _switchSub = nullptr;
  PaperButton* _float;
  PaperButton* _invite;
  PaperButton* _leave;
  QLabel* _messengerLine;
};
