// The home screen's room bar: the current room's name and counts (or what to do without one), a tap that
// opens the room picker, and the members' avatars (painted, however many the room has), of which another
// member's opens the throw sheet; and the chip that opens every unopened item on the floor.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

#include "app/core/kinds.h"
#include "app/ui/painted_rows.h"
#include "app/ui/widgets.h"

class FaceShelf;
class QLabel;
class QScrollArea;
class WrapLabel;

// One member as the bar shows them.
struct BarMember {
  qint64 id = 0;
  qint64 charVersion = 0;
  bool online = false;
  bool here = false;  // shown on the floor
  bool isMe = false;
  Status status = Status::online;  // the effective status
  QString name;
  bool operator==(const BarMember&) const = default;
};

struct RoomBarState {
  bool hasRoom = false;
  QString roomName;
  bool noRooms = false;   // the user belongs to no room at all
  bool anyFloor = false;  // at least one of the rooms has a floor
  QList<BarMember> members;
  bool operator==(const RoomBarState&) const = default;
};

namespace home_texts {

QString roomTitle(const RoomBarState& s);
QString roomLine(const RoomBarState& s);
// The hint over an empty floor; "" when friends stand on it.
QString floorHint(const RoomBarState& s);
// The open-all chip's text and its name for assistive technology.
QString openAllText(int count);
QString openAllLabel(int count);

}  // namespace home_texts

class RoomBar : public PaperCard {
  Q_OBJECT
 public:
  explicit RoomBar(QWidget* parent = nullptr);

  void set(const RoomBarState& state);
  void setOnTap(std::function<void()> onTap);
  void setOnThrow(std::function<void(qint64 uid)> onThrow);

  QString title() const;
  // The title as drawn (cut with "…" where the bar is too narrow) and its tooltip.
  QString titleShown() const;
  QString titleTip() const;
  QWidget* titleBlock() const;
  QString line() const;
  // The members shown as avatars, and where avatar i is painted in the strip.
  const QList<BarMember>& avatars() const { return _shown; }
  PaintedRows* avatarStrip() const { return _strip; }
  QRect avatarRect(int i) const;
  bool avatarsShown() const;
  QWidget* tapArea() const { return _tap; }
  // Full while the member is online, else dimmed.
  static double opacityOf(const BarMember& m) { return m.online ? 1.0 : 0.45; }

 private:
  void _paintAvatar(QPainter& p, int i, const QRect& rect);

  RoomBarState _state;
  bool _built = false;
  QWidget* _tap;
  WrapLabel* _title;
  QLabel* _line;
  QScrollArea* _scroll;
  PaintedRows* _strip;
  FaceShelf* _faces;
  QList<BarMember> _shown;
  std::function<void()> _onTap;
  std::function<void(qint64)> _onThrow;
};

// "n통 — 모두 열기", shown for two or more unopened items.
class OpenAllChip : public QAbstractButton {
  Q_OBJECT
 public:
  explicit OpenAllChip(QWidget* parent = nullptr);
  void setCount(int count);
  int count() const { return _count; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _count = 0;
};
