// The home page "/": the floor of the current room with the header, banners, room bar and the controls
// around it. It takes the session's navigation requests, opens the throw sheet, and once after it is
// shown tells the server's notices and asks whether notifications may be shown.
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>

#include "app/core/clock.h"
#include "app/core/event_stream.h"
#include "app/screens/screen_context.h"
#include "app/state/session.h"

class ConnLine;
class DndBar;
class FloorArea;
class HomeHeader;
class InvisibleBar;
class OpenAllChip;
class QStackedLayout;
class RoomBar;

class HomeScreen : public QWidget {
  Q_OBJECT
 public:
  // Opens a sheet in place of the throw sheet, with the recipient preselected (0 for none); completes
  // when it has closed. For tests; none returns to the throw sheet.
  using ThrowSheet = std::function<QCoro::Task<>(QWidget* from, qint64 target)>;
  static void setThrowSheet(ThrowSheet sheet);
  // The sheet as set, for the other places that throw (the desktop strip).
  static QCoro::Task<> showThrowSheet(QWidget* from, ScreenContext ctx, qint64 target);

  explicit HomeScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
  ~HomeScreen() override;

  // Opens the throw sheet unless one is open, there is no room, or nobody else is in it.
  QCoro::Task<> openThrow(qint64 target = 0);
  bool throwing() const { return _throwing; }

  // The page's own update check runs this long after it was made.
  static constexpr qint64 kUpdateCheckMs = 8'000;

  // The spinner of the first automatic login shows (else the floor).
  bool waiting() const;
  HomeHeader* header() const { return _header; }
  DndBar* dndBar() const { return _dnd; }
  InvisibleBar* invisibleBar() const { return _invisible; }
  ConnLine* connLine() const { return _conn; }
  RoomBar* roomBar() const { return _roomBar; }
  OpenAllChip* openAllChip() const { return _openAll; }
  FloorArea* floor() const { return _floor; }
  // How often the page showed the session again: once at the start, then once per notice it follows.
  int refreshes() const { return _refreshes; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void _build();
  void _refresh();
  void _onNav(const NavRequest& r);
  void _go(const QString& location);
  void _afterFirstFrame();
  // A back press on the root page: refolds an open item, else nothing to pop.
  bool _back();
  QCoro::Task<> _notices();
  QCoro::Task<> _maybeStoreNotice();
  QCoro::Task<> _maybeAskNotif();
  QCoro::Task<> _pickRoom();
  QCoro::Task<> _checkUpdate();

  ScreenContext _ctx;
  EventStream<NavRequest>::Subscription _nav;
  bool _throwing = false;
  bool _framed = false;
  int _refreshes = 0;
  TimerHandle _updateCheck;
  QStackedLayout* _stack;
  QWidget* _waiting;
  QWidget* _home;
  HomeHeader* _header;
  DndBar* _dnd;
  InvisibleBar* _invisible;
  ConnLine* _conn;
  RoomBar* _roomBar;
  QWidget* _chipRow;
  OpenAllChip* _openAll;
  FloorArea* _floor;
};
