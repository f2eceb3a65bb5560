// Friends, "/friends": a request by user id, the requests received and sent, and the friends with their
// presence and status, each with a menu to remove, block or report them.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <functional>

#include "app/screens/screen_context.h"
#include "app/ui/paper_page.h"

class EmptyNote;
class MoreButton;
class PaperButton;
class PaperCard;
class QLabel;
class QVBoxLayout;
class SectionTitle;
class Spinner;
class TextField;
class UserRow;
struct User;

class FriendsScreen : public PaperPage {
  Q_OBJECT
 public:
  explicit FriendsScreen(const ScreenContext& ctx, QWidget* parent = nullptr);

  TextField* idField() const { return _idField; }
  PaperButton* requestButton() const { return _request; }
  // The result line: its text, "" when none shows, and whether it reports a failure.
  QString note() const { return _note; }
  bool noteBad() const { return _noteBad; }
  bool busy() const { return _busy; }
  QLabel* myIdLine() const { return _myId; }
  PaperCard* incomingCard() const { return _incomingCard; }
  PaperCard* outgoingCard() const { return _outgoingCard; }
  QString friendsHeading() const;
  QString onlineText() const;
  Spinner* friendsSpinner() const { return _spinner; }
  EmptyNote* friendsEmpty() const { return _empty; }
  QList<UserRow*> incomingRows() const { return _incomingRows; }
  QList<UserRow*> friendRows() const { return _friendRows; }
  QList<UserRow*> outgoingRows() const { return _outgoingRows; }
  // The menu button of a friend's line, and the answer and cancel buttons of the request lines.
  MoreButton* menuOf(qint64 userId) const;
  PaperButton* buttonOf(qint64 userId, const QString& label) const;

 private:
  QWidget* _addCard();
  QWidget* _incomingCardBody();
  QWidget* _friendsCardBody();
  QWidget* _outgoingCardBody();
  void _refresh();
  void _rebuildLists();
  void _syncBusy();
  void _showNote();
  QCoro::Task<> _add();
  QCoro::Task<bool> _act(std::function<QCoro::Task<>()> action, QString success);
  QCoro::Task<> _menu(User user);

  ScreenContext _ctx;
  TextField* _idField = nullptr;
  PaperButton* _request = nullptr;
  QLabel* _noteLine = nullptr;
  QLabel* _myId = nullptr;
  PaperCard* _incomingCard = nullptr;
  SectionTitle* _incomingTitle = nullptr;
  QVBoxLayout* _incomingList = nullptr;
  SectionTitle* _friendsTitle = nullptr;
  QLabel* _onlineCount = nullptr;
  Spinner* _spinner = nullptr;
  EmptyNote* _empty = nullptr;
  QVBoxLayout* _friendsList = nullptr;
  PaperCard* _outgoingCard = nullptr;
  QVBoxLayout* _outgoingList = nullptr;
  QList<UserRow*> _incomingRows, _friendRows, _outgoingRows;
  QList<PaperButton*> _answerButtons;  // held back while an action runs
  QString _shownKey;                   // what the lists were last built from

  bool _busy = false;
  QString _note;
  bool _noteBad = false;
};
