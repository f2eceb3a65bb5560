// What was sent and received, "/history": the title bar, the bar that sends the user back to the floor
// when several things lie there unopened, and the history body; and the history's link to the session.
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>

#include "app/screens/screen_context.h"
#include "app/ui/history_source.h"

class AppBar;
class ItemTimelineBody;
class PaperButton;
class WrapLabel;

// "바닥에 안 편 것이 N통 쌓여 있어요" with the button that opens them all on the floor.
class OpenAllBar : public QWidget {
  Q_OBJECT
 public:
  explicit OpenAllBar(QWidget* parent = nullptr);
  void setCount(int count);
  int count() const { return _count; }
  QString text() const;
  PaperButton* button() const { return _button; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _count = 0;
  WrapLabel* _text;
  PaperButton* _button;
};

class HistoryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryScreen(const ScreenContext& ctx, QWidget* parent = nullptr);

  AppBar* bar() const { return _bar; }
  // Shown only while two or more received items lie unopened in the room on the floor.
  OpenAllBar* openAllBar() const { return _openAll; }
  ItemTimelineBody* body() const { return _body; }

 private:
  void _sync();
  void _openAllOnFloor();

  ScreenContext _ctx;
  AppBar* _bar;
  OpenAllBar* _openAll;
  ItemTimelineBody* _body;
};

namespace history_screen {

// The signed-in user's history as the session holds it.
std::shared_ptr<HistorySource> sourceOf(const ScreenContext& ctx);
// The item's detail above from (a conversation's picture or voice bubble passes the item it shows).
QCoro::Task<> showItemDetail(QWidget* from, const ScreenContext& ctx, StoredItem item);

}  // namespace history_screen
