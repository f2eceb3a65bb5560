// The user's rooms, "/rooms": one card per room in the server's order, and the ways to make a new one.
#pragma once

#include <QList>

#include "app/screens/screen_context.h"
#include "app/ui/paper_page.h"

class PaperButton;
class PaperCard;
class QVBoxLayout;
class RoomCard;
class RoundIconButton;

class RoomsScreen : public PaperPage {
  Q_OBJECT
 public:
  explicit RoomsScreen(const ScreenContext& ctx, QWidget* parent = nullptr);

  RoundIconButton* newRoomAction() const { return _newAction; }
  // Shown with no room: the note and the primary button.
  PaperCard* emptyCard() const { return _emptyCard; }
  // The button under the cards, or on the empty card when there are none.
  PaperButton* newRoomButton() const;
  QList<RoomCard*> cards() const { return _cards; }
  RoomCard* cardOf(qint64 roomId) const;

 private:
  void _refresh();
  void _create();

  ScreenContext _ctx;
  RoundIconButton* _newAction;
  PaperCard* _emptyCard;
  PaperButton* _emptyNew;
  QVBoxLayout* _list;
  PaperButton* _listNew;
  QList<RoomCard*> _cards;
  QString _shownKey;  // what the cards were last built from
};
