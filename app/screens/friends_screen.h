// Friends, "/friends": a request by user id, the requests received and sent, and the friends with their
// presence and status, each with a menu to remove, block or report them. The three lists are painted, so
// the page opens as fast with tens of thousands of friends as with a few.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <functional>

#include "app/screens/screen_context.h"
#include "app/ui/paper_page.h"

class EmptyNote;
class PaperButton;
class PaperCard;
class PeopleList;
class QLabel;
class SectionTitle;
class Spinner;
class WrapLabel;
class TextButton;
class TextField;
struct FriendsData;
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
  WrapLabel* noteLine() const { return _noteLine; }
  bool busy() const { return _busy; }
  WrapLabel* myIdLine() const { return _myId; }
  PaperCard* incomingCard() const { return _incomingCard; }
  PaperCard* outgoingCard() const { return _outgoingCard; }
  QString friendsHeading() const;
  QString onlineText() const;
  Spinner* friendsSpinner() const { return _spinner; }
  // Why the friend list did not load, with the retry beside it; hidden while there is no such failure.
  WrapLabel* loadErrorLine() const { return _errorText; }
  TextButton* retryButton() const { return _retry; }
  EmptyNote* friendsEmpty() const { return _empty; }
  PeopleList* incomingList() const { return _incoming; }
  PeopleList* friendsList() const { return _friends; }
  PeopleList* outgoingList() const { return _outgoing; }
  // How often the page has shown the session again: once at the start, then once per notice it follows.
  int refreshes() const { return _refreshes; }

 private:
  QWidget* _addCard();
  QWidget* _incomingCardBody();
  QWidget* _friendsCardBody();
  QWidget* _outgoingCardBody();
  // One of the lists, of these people of the session's.
  PeopleList* _list(int kind, QList<User> FriendsData::*people);
  void _refresh();
  void _showStatuses();
  void _showLoad();
  QCoro::Task<> _retryLoad();
  void _showLists();
  void _syncBusy();
  void _showNote();
  void _onButton(const User& user, const QString& label);
  QCoro::Task<> _add();
  QCoro::Task<bool> _act(std::function<QCoro::Task<>()> action, QString success);
  QCoro::Task<> _menu(User user);

  ScreenContext _ctx;
  TextField* _idField = nullptr;
  PaperButton* _request = nullptr;
  WrapLabel* _noteLine = nullptr;
  WrapLabel* _myId = nullptr;
  PaperCard* _incomingCard = nullptr;
  SectionTitle* _incomingTitle = nullptr;
  PeopleList* _incoming = nullptr;
  SectionTitle* _friendsTitle = nullptr;
  QLabel* _onlineCount = nullptr;
  Spinner* _spinner = nullptr;
  QWidget* _errorRow = nullptr;
  WrapLabel* _errorText = nullptr;
  TextButton* _retry = nullptr;
  bool _retrying = false;
  EmptyNote* _empty = nullptr;
  PeopleList* _friends = nullptr;
  PaperCard* _outgoingCard = nullptr;
  PeopleList* _outgoing = nullptr;

  bool _busy = false;
  QString _note;
  bool _noteBad = false;
  int _refreshes = 0;
};
