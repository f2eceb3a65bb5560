// The lists of the friends page: one person's line (face with presence or status badge, name with the
// status tag, "@" user name) and the buttons at its end, painted in a column that stands in the page
// without a widget per person, so a list of tens of thousands costs what the lines in sight cost.
#pragma once

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/core/models.h"
#include "app/ui/painted_rows.h"

class FaceShelf;
namespace emoji_pictures {
class Maker;
class Text;
}  // namespace emoji_pictures

namespace friends_screen {

// The status a line shows: the session's view of the person, unless that says "online", in which
// case the friend record's own status.
Status shownStatus(Status sessionStatus, const User& user);

// One person's line as the page shows it.
struct PersonLine {
  enum class Badge { none, dot, mark };

  User user;
  Status status = Status::online;  // the status shown
  Badge badge = Badge::none;
  bool dotLit = false;

  QString name() const { return user.displayName(); }
  // "@" and the user name (none without one), then " · 접속 중" while online.
  QString sub() const;
  // The status tag's words: "" for online, which shows no tag.
  QString tagText() const;
};

PersonLine personLine(const User& user, Status sessionStatus);

}  // namespace friends_screen

// One list of the page: the requests received (answer buttons), the friends (a menu button) or the
// requests sent (a cancel button). The people are read where the session keeps them, never copied: the
// list holds only their order, and a line is made of its person when it is painted or tapped.
class PeopleList : public PaintedRows {
  Q_OBJECT
 public:
  enum class Kind { incoming, friends, outgoing };
  static constexpr int kLine = 52, kGap = 2;

  // The people as the session holds them now, and the status it sees for one of them.
  using People = std::function<const QList<User>&()>;
  using StatusOf = std::function<Status(qint64 userId)>;

  PeopleList(Kind kind, People people, StatusOf statusOf, QWidget* parent = nullptr);

  // The people read anew, after any change to them: the lines show those at these places of the list,
  // in this order...
  void setOrder(QList<int> order);
  // ...or all of them in their own order.
  void showAll();
  // The statuses changed: the lines in sight are painted again.
  void statusesChanged() { update(); }
  // Line i as shown now; a line of no one beyond the end.
  friends_screen::PersonLine line(int i) const;
  // Every line as shown now, made anew: a look at the whole list, as long as the list is.
  QList<friends_screen::PersonLine> lines() const;
  int indexOf(qint64 userId) const;
  // While an action runs the answer and cancel buttons take no tap; the menu button stays.
  void setBusy(bool busy);
  // The buttons at a line's end: their labels, and where one of them is (in this widget).
  QStringList buttons() const;
  QRect buttonRect(qint64 userId, const QString& label) const;
  bool buttonEnabled(const QString& label) const;
  // Line i's name as painted: whole, or cut with "…" where the line is too short for it.
  QString shownName(int i) const;

  // A button of a person's line was tapped: its label ("수락", "거절", "취소", or "더 보기" for the menu).
  std::function<void(const User& user, const QString& label)> onButton;

 private:
  struct Button {
    QString label;
    bool primary = false;
    bool holds = true;  // held back while busy
  };
  QList<Button> _buttons;
  // Line i's person, or null when the list read no longer holds it.
  const User* _person(int i) const;
  QList<QRectF> _buttonRects(const QSize& size) const;
  // The room the name and the "@" line have, from the text's left edge, at a line's size.
  double _textRoom(const QSize& size) const;
  // The name and the "@" line, laid out in the room a line of this width has for them.
  emoji_pictures::Text _nameText(const friends_screen::PersonLine& l, int width) const;
  emoji_pictures::Text _subText(const friends_screen::PersonLine& l, int width) const;
  void _paint(QPainter& p, int i, const QRect& rect, const PaintedRows::State& state);
  QString _key(int i) const;

  Kind _kind;
  People _people;
  StatusOf _statusOf;
  QList<int> _order;  // places in the people's list; all of them in order while _all
  bool _all = true;
  bool _busy = false;
  FaceShelf* _faces;
  std::shared_ptr<emoji_pictures::Maker> _emoji;  // names' emoji are drawn from its pictures
};
