// One room of the rooms page: name, kind and "지금 바닥", the first members as chips painted in one widget
// and "+N" for the rest (a crowded room costs what a few do), the owner's kind switch, and the buttons that
// put it on the floor, invite to it and leave it.
#pragma once

#include <QCoroTask>
#include <QList>
#include <memory>
#include <optional>

#include "app/core/models.h"
#include "app/screens/screen_context.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/widgets.h"

class FaceShelf;
class KindTag;
class NameLabel;
class QLabel;
class Switch;

// A member's chip: face with the status mark, shown name, and the star after the owner's.
struct MemberChip {
  qint64 userId = 0;
  qint64 charVersion = 0;
  QString name;
  bool star = false;
  Status markStatus = Status::online;  // the mark shows for any effective status but online
};

// The chips of a room's members, wrapped into rows 6 apart both ways, painted where they show; after them
// a "+N" pill for the members without a chip. Emoji in names are drawn from pictures made on a worker.
class MemberChips : public QWidget {
  Q_OBJECT
 public:
  explicit MemberChips(QWidget* parent = nullptr);
  void setChips(QList<MemberChip> chips, qsizetype more = 0);
  // A member's status changed: only the mark repaints.
  void setStatuses(const QList<Status>& statuses);
  const QList<MemberChip>& chips() const { return _chips; }
  // How many members the "+N" pill counts; 0 when it is not shown.
  qsizetype more() const { return _more; }
  QString moreText() const;
  // Chip i's place; i == chips().size() is the "+N" pill's.
  QRect chipRect(int i) const;
  // Chip i's name as painted: a name longer than a row is cut with "…".
  QString shownName(int i) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int _flow(int width, QList<QRect>* rects) const;
  // The chips' widths from their names as laid out now.
  void _measure();
  // Chip i's name laid out within its chip.
  emoji_pictures::Text _nameIn(int i) const;

  QList<MemberChip> _chips;
  std::vector<emoji_pictures::Text> _names;  // each laid out on one line as wide as it is
  qsizetype _more = 0;
  QList<int> _widths;   // the chips', then the pill's
  QList<QRect> _rects;  // at the current width
  FaceShelf* _faces;
  std::shared_ptr<emoji_pictures::Maker> _emoji;
};

class RoomCard : public PaperCard {
  Q_OBJECT
 public:
  RoomCard(const ScreenContext& ctx, Room room, QWidget* parent = nullptr);

  const Room& room() const { return _room; }
  bool current() const;
  bool messenger() const;
  KindTag* kindTag() const { return _kind; }
  // The room's name as the card's first line shows it.
  QString nameShown() const;
  QWidget* nowPill() const { return _now; }
  // The chips of the first members, at most a card's worth; the others are counted by chipsView()->more().
  const QList<MemberChip>& chips() const;
  MemberChips* chipsView() const { return _chips; }
  // The owner's only.
  Switch* kindSwitch() const { return _switch; }
  QString switchSubtitle() const;
  PaperButton* floatButton() const { return _float; }
  PaperButton* inviteButton() const { return _invite; }
  PaperButton* leaveButton() const { return _leave; }
  QLabel* messengerLine() const { return _messengerLine; }
  // The controls a tab stops at, in order.
  QList<QWidget*> tabStops() const;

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
  NameLabel* _name;
  KindTag* _kind;
  QWidget* _now;
  MemberChips* _chips;
  Switch* _switch = nullptr;
  QLabel* _switchSub = nullptr;
  PaperButton* _float;
  PaperButton* _invite;
  PaperButton* _leave;
  QLabel* _messengerLine;
};
