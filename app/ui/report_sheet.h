// Reporting a person to the operator, with the choice to block them at once, and the question that blocks
// a person: what the conversation page and the friends page open.
#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>

#include "app/core/api.h"
#include "app/core/models.h"

class PaperButton;
class PaperCheck;
class TextArea;

// What the sheet and the question need of the app.
struct ReportHooks {
  std::function<QCoro::Task<>(ReportArgs args)> report;  // throws ApiError on a refusal
  std::function<QCoro::Task<>(qint64 userId)> block;     // throws ApiError on a refusal
  std::function<QCoro::Task<>()> refreshFriends;         // forced: a blocked person leaves the lists
  std::function<void(const QString& text)> toast;
};

namespace report_sheet {

struct Reason {
  QString key;
  QString label;
};
const QList<Reason>& reasons();

// The form as a bottom sheet: true when a report was sent, false when it was closed otherwise.
QCoro::Task<bool> showReportSheet(QWidget* from, ReportHooks hooks, User user, QString conv = {},
                                  QString kind = QStringLiteral("user"));
// Asks, blocks: true when the person was blocked.
QCoro::Task<bool> showBlockDialog(QWidget* from, ReportHooks hooks, User user);

}  // namespace report_sheet

class ReportSheet : public QWidget {
  Q_OBJECT
 public:
  ReportSheet(ReportHooks hooks, User user, QString conv, QString kind, QWidget* parent = nullptr);

  QString reason() const { return _reason; }
  bool block() const;
  bool busy() const { return _busy; }
  QList<QAbstractButton*> chips() const { return _chips; }
  TextArea* note() const { return _note; }
  PaperCheck* blockBox() const { return _block; }
  PaperButton* sendButton() const { return _send; }

 private:
  void _pick(const QString& key);
  void _sync();
  QCoro::Task<> _sendReport();

  ReportHooks _hooks;
  User _user;
  QString _conv, _kind;
  QString _reason;
  bool _busy = false;
  QList<QAbstractButton*> _chips;
  TextArea* _note;
  PaperCheck* _block;
  PaperButton* _send;
};
