// The lists of the friends page: one person's line (face with presence or status badge, name with the
// status tag, "@" user name) and the buttons at its end, painted in a column that stands in the page
// without a widget per person, so a list of tens of thousands costs what the lines in sight cost.
#pragma once

#include <QList>
#include <QStringList>
#include <functional>

#include "app/core/models.h"
#include "app/ui/painted_rows.h"

class FaceShelf;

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
  // "@" and the user name, then " · 접속 중" while online.
  QString sub() const;
  // The status tag's words: "" for online, which shows no tag.
  QString tagText() const;
  bool operator==(const PersonLine& other) const;
};

PersonLine personLine(const User& user, Status sessionStatus);

}  // namespace friends_screen

// One list of the page: the requests received (answer buttons), the friends (a menu button) or the
// requests sent (a cancel button).
class PeopleList : public PaintedRows {
  Q_OBJECT
 public:
  enum class Kind { incoming, friends, outgoing };
  static constexpr int kLine = 52, kGap = 2;

  explicit PeopleList(Kind kind, QWidget* parent = nullptr);

  void setLines(QList<friends_screen::PersonLine> lines);
  const QList<friends_screen::PersonLine>& lines() const { return _lines; }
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
  QList<QRectF> _buttonRects(const QSize& size) const;
  // The room the name and the "@" line have, from the text's left edge, at a line's size.
  double _textRoom(const QSize& size) const;
  void _paint(QPainter& p, int i, const QRect& rect, const PaintedRows::State& state);
  QString _key(int i) const;

  Kind _kind;
  QList<friends_screen::PersonLine> _lines;
  bool _busy = false;
  FaceShelf* _faces;
};
