// Settings, "/settings": the problem report, the account, notifications, the own status, the floor and
// window options, the blocked people, the app's version and counts, and signing out.
#pragma once

#include <QList>
#include <QPointer>
#include <optional>

#include "app/core/models.h"
#include "app/screens/screen_context.h"
#include "app/ui/paper_page.h"

class CharAvatar;
class InvisibleBar;
class PaintedRows;
class PaperButton;
class QLabel;
class QVBoxLayout;
class ReportCard;
class Spinner;
class StatusDot;
class StatusMark;
class StatusPicker;
class Switch;

class SettingsScreen : public PaperPage {
  Q_OBJECT
 public:
  explicit SettingsScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
  ~SettingsScreen() override;

  // What a person sees and taps.
  ReportCard* reportCard() const { return _report; }
  QString shownName() const;
  QLabel* nameLabel() const { return _name; }
  QString userLine() const;
  PaperButton* nameButton() const { return _nameButton; }
  QString connText() const;
  Switch* notifySwitch() const { return _notify; }
  QString notifySubtitle() const;
  PaperButton* notifySettingsButton() const { return _openNotifySettings; }
  QString statusName() const;
  bool invisibleBarShown() const;
  Switch* hideSwitch() const { return _hide; }
  PaperButton* windowButton() const { return _windowMode; }
  PaperButton* desktopButton() const { return _desktopMode; }
  QString blockedTitle() const;
  bool blocksLoading() const;
  QString blockedEmptyText() const;
  // One painted row per blocked person, in the server's order, with its unblock button at the right end
  // (in the list's coordinates) and the name as the row shows it.
  PaintedRows* blockedList() const { return _blockedList; }
  QRect unblockRect(int i) const;
  QString blockedShownName(int i) const;
  QStringList blockedNames() const;
  QString versionText() const;
  PaperButton* updateButton() const { return _update; }
  PaperButton* privacyButton() const { return _privacy; }
  PaperButton* termsButton() const { return _terms; }
  QString infoText() const;
  PaperButton* logoutButton() const { return _logout; }
  // The notification permission: none until the first answer.
  std::optional<bool> permission() const { return _perm; }
  // How often the page showed the session again: once at the start, then once per notice it follows.
  int refreshes() const { return _refreshes; }

 private:
  QWidget* _accountCard();
  QWidget* _notifyCard();
  QWidget* _statusCard();
  QWidget* _floorCard();
  QWidget* _blockedCard();
  QWidget* _appCard();
  void _refresh();
  void _showBlocks();
  QCoro::Task<> _refreshPerm();
  QCoro::Task<> _loadBlocks();
  QCoro::Task<> _editName();
  QCoro::Task<> _setNotify(bool on);
  QCoro::Task<> _openSystemSettings();
  QCoro::Task<> _unblockUser(User user);
  QCoro::Task<> _checkUpdate();
  QCoro::Task<> _openDoc(QString page, QString title);
  QCoro::Task<> _logoutAsked();
  QCoro::Task<> _sendReport();
  void _go(const QString& location);

  ScreenContext _ctx;
  std::optional<bool> _perm;
  std::optional<QList<User>> _blocks;
  bool _checking = false;
  int _blocksGen = 0;  // a newer load wins over an older one still on its way
  int _refreshes = 0;

  ReportCard* _report;
  CharAvatar* _avatar = nullptr;
  QLabel* _name = nullptr;
  QLabel* _user = nullptr;
  PaperButton* _nameButton = nullptr;
  StatusDot* _connDot = nullptr;
  QLabel* _conn = nullptr;
  Switch* _notify = nullptr;
  QLabel* _notifySub = nullptr;
  PaperButton* _openNotifySettings = nullptr;
  StatusMark* _statusMark = nullptr;
  QLabel* _statusName = nullptr;
  InvisibleBar* _invisible = nullptr;
  StatusPicker* _picker = nullptr;
  Switch* _hide = nullptr;
  PaperButton* _windowMode = nullptr;
  PaperButton* _desktopMode = nullptr;
  QLabel* _blockedTitle = nullptr;
  Spinner* _blocksSpinner = nullptr;
  QLabel* _blockedEmpty = nullptr;
  PaintedRows* _blockedList = nullptr;
  QLabel* _version = nullptr;
  PaperButton* _update = nullptr;
  PaperButton* _privacy = nullptr;
  PaperButton* _terms = nullptr;
  QLabel* _info = nullptr;
  PaperButton* _logout = nullptr;
};
