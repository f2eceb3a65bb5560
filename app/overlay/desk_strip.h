// Desktop mode's floating strip: the room chooser, the own status, throw, share, emotes, the chat pane and
// the way back to window mode, in one card in the window's top-right corner. It answers the session's
// navigation requests while desktop mode shows, and tells the click-through poller where it lies.
#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/core/clock.h"
#include "app/core/event_stream.h"
#include "app/screens/screen_context.h"
#include "app/state/session.h"
#include "app/ui/icons.h"

class ChatScreen;
class DeskPaneRow;
class ItemTimelineBody;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class StatusMark;
class StatusPicker;

// A control of the strip's bar or of its panels: an icon, an optional label and arrow, a highlight and a
// count badge. A press held for kLongPressMs is a long press, not a tap.
class StripButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr qint64 kLongPressMs = 500;

  // The paddings of one control, in logical pixels.
  struct Metrics {
    int edge = 8;      // each side of a control with a label or an arrow
    int bareEdge = 6;  // each side of a control with only its icon
    int icon = 18;     // the icon's box
    int gap = 5;       // between the icon and the label
    int arrow = 12;    // what the arrow takes at the right
  };
  // The bar's cells: tight, so that a usual room name shows whole in a 300-pixel card.
  static constexpr Metrics kBarCell{4, 3, 18, 4, 12};

  StripButton(Icon icon, const QString& label, QWidget* parent = nullptr);
  void setAction(std::function<void()> onTap) { _onTap = std::move(onTap); }
  void setLongPress(Timers* timers, std::function<void()> onLong);
  void setLabel(const QString& label);
  void setIcon(Icon icon);
  // 0: no arrow; 1: down; -1: up.
  void setArrow(int arrow);
  void setHighlight(bool on);
  void setBadge(const QString& badge);
  void setFilled(bool filled);
  // Paints fn in place of the icon (the status mark).
  void setGlyph(std::function<void(QPainter&, const QRectF&)> glyph);
  // Stacks a small label under the icon (the emote row).
  void setStacked(bool stacked);
  void setMetrics(const Metrics& metrics);

  QString label() const { return _label; }
  QString badge() const { return _badge; }
  bool highlighted() const { return _highlight; }
  int arrow() const { return _arrow; }
  Icon icon() const { return _icon; }
  bool filled() const { return _filled; }
  // The label as it is painted: cut with an ellipsis when it does not fit.
  QString shownLabel() const;
  // As a person's long press does.
  void longPress();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF _labelBox() const;

  Icon _icon;
  Metrics _m;
  QString _label, _badge;
  int _arrow = 0;
  bool _highlight = false, _filled = false, _stacked = false;
  std::function<void()> _onTap, _onLong;
  std::function<void(QPainter&, const QRectF&)> _glyph;
  Timers* _timers = nullptr;
  TimerHandle _hold;
  bool _longFired = false;
};

class DeskStrip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 300, kPaneWidth = 360;
  static constexpr int kPaneHeight = 440;
  static constexpr int kRoomListMax = 220;
  static constexpr double kHitGrow = 4;

  // Opens the share viewer for a user from the strip; completes when it has closed. Empty: the app's own.
  using ShareViewer = std::function<QCoro::Task<>(QWidget* from, qint64 uid)>;
  static void setShareViewer(ShareViewer viewer);
  // Makes the share control for the bar; empty: the app's compact share toggle.
  using ShareButton = std::function<QWidget*(QWidget* parent)>;
  static void setShareButton(ShareButton make);

  explicit DeskStrip(const ScreenContext& ctx, QWidget* parent = nullptr);
  ~DeskStrip() override;

  // The window's logical pixels: inside the card grown by 4 on every side.
  bool hit(double x, double y) const;
  void onNav(const NavRequest& r);
  QCoro::Task<> toggleChat(std::optional<QString> key);
  void openRoomChat();
  QCoro::Task<> toggleOnOff();
  QCoro::Task<> toWindow();

  // The personal list: a row per friend, newest conversation first, friends without one in list order;
  // from the conversation list given, or from the session's.
  static QList<ChatEntry> dmEntries(const Session& session, const QList<ChatEntry>& chats);
  static QList<ChatEntry> dmEntries(const Session& session) { return dmEntries(session, session.chatList()); }
  // A row's time: the time of day today, else month/day.
  static QString when(qint64 ms, const LocalClock& local);
  // The chat button's tooltip.
  static QString chatTooltip(bool paneOpen, qint64 unreadTotal);
  // A pane row's preview line; light when there is no message yet.
  static QString previewOf(const ChatEntry& entry, qint64 me, const std::function<QString(qint64)>& nameOf,
                           bool* light = nullptr);
  // The first conversation with unread messages, newest first; "" for none.
  static QString latestUnreadKey(Session& session);

  // The state as the controls set it.
  bool roomsOpen() const { return _roomsOpen; }
  bool chatOpen() const { return _chatOpen; }
  bool personal() const { return _personal; }
  QString openKey() const { return _openKey; }
  bool inboxTab() const { return _inboxTab; }
  bool statusOpen() const { return _statusOpen; }
  bool emotesOpen() const { return _emotesOpen; }
  int throwsOpen() const { return _throwsOpen; }
  // How often the strip showed the session again (and built the conversation list): once at the start,
  // then once per notice it follows and per opening or closing of the pane.
  int refreshes() const { return _refreshes; }
  // The own status as the status control shows it.
  Status shownStatus() const { return _shownStatus; }

  // What a person sees and taps.
  StripButton* roomButton() const { return _roomBtn; }
  StripButton* statusButton() const { return _statusBtn; }
  StripButton* throwButton() const { return _throwBtn; }
  StripButton* emoteButton() const { return _emoteBtn; }
  StripButton* chatButton() const { return _chatBtn; }
  StripButton* windowButton() const { return _windowBtn; }
  QList<StripButton*> emoteButtons() const { return _emotes; }
  QAbstractButton* latestLine() const { return _latest; }
  QString latestText() const;
  QList<QAbstractButton*> roomRows() const { return _roomRows; }
  StatusPicker* statusPicker() const { return _picker; }
  QWidget* pane() const { return _pane; }
  // The pane's parts.
  StripButton* chatTab() const { return _chatTab; }
  StripButton* inboxTabButton() const { return _inboxTabBtn; }
  StripButton* backButton() const { return _back; }
  StripButton* roomChip() const { return _roomChip; }
  StripButton* personalChip() const { return _personalChip; }
  QList<DeskPaneRow*> paneRows() const { return _rows; }
  QString paneEmptyText() const;
  ChatScreen* paneChat() const;
  ItemTimelineBody* paneInbox() const { return _inbox; }

 signals:
  void resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void _buildBar();
  void _buildPanels();
  void _buildPane();
  void _refresh();
  void _refreshRooms();
  void _refreshPane();
  void _sync();
  void _syncPane();
  void _setPanel(bool status, bool emotes);
  QCoro::Task<> _throw(qint64 uid);
  QCoro::Task<> _share(qint64 uid);
  void _afterFirstFrame();
  qint64 _unreadTotal() const;

  ScreenContext _ctx;
  EventStream<NavRequest>::Subscription _navSub;
  bool _roomsOpen = false, _chatOpen = false, _personal = false, _inboxTab = false;
  bool _statusOpen = false, _emotesOpen = false;
  QString _openKey;
  int _throwsOpen = 0;
  int _refreshes = 0;
  Status _shownStatus = Status::online;
  QList<ChatEntry> _chats;  // the conversation list as the last refresh built it
  bool _framed = false;

  QVBoxLayout* _col = nullptr;
  StripButton *_roomBtn = nullptr, *_statusBtn = nullptr, *_throwBtn = nullptr, *_emoteBtn = nullptr;
  StripButton *_chatBtn = nullptr, *_windowBtn = nullptr;
  QWidget* _emoteRow = nullptr;
  QList<StripButton*> _emotes;
  StatusPicker* _picker = nullptr;
  QAbstractButton* _latest = nullptr;
  QString _latestKey;
  QScrollArea* _roomScroll = nullptr;
  QWidget* _roomBox = nullptr;
  QList<QAbstractButton*> _roomRows;
  QString _roomSig;

  // The pane.
  QWidget* _pane = nullptr;
  StripButton *_chatTab = nullptr, *_inboxTabBtn = nullptr;
  QStackedWidget* _paneStack = nullptr;
  QWidget* _chatPage = nullptr;
  StripButton *_back = nullptr, *_roomChip = nullptr, *_personalChip = nullptr;
  QStackedWidget* _chatStack = nullptr;
  QScrollArea* _listScroll = nullptr;
  QWidget* _listBox = nullptr;
  QLabel* _listEmpty = nullptr;
  QList<DeskPaneRow*> _rows;
  QString _listSig;
  QWidget* _chatHolder = nullptr;
  QPointer<QWidget> _chat;  // the pane's ChatScreen
  QString _chatKey;         // the pane's conversation page is keyed "deskchat-" and this
  ItemTimelineBody* _inbox = nullptr;
  QWidget* _inboxHolder = nullptr;
};

// One row of the pane's conversation list.
class DeskPaneRow : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kFaces = 36;

  DeskPaneRow(const ChatEntry& entry, QString preview, bool lightPreview, QString time, QWidget* parent);
  QString key() const { return _key; }
  QString title() const { return _title; }
  QString preview() const { return _preview; }
  QString time() const { return _time; }
  QString pill() const { return _pill; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _key, _title, _count, _preview, _time, _pill;
  bool _bold, _light;
};
