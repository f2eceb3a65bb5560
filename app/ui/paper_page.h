// A page of the paper look: a bar with the title, a back arrow when a page lies underneath and the
// actions, over a scrolling column of children, with optional pull-to-refresh.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/ui/pull_refresh.h"
#include "app/ui/router.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class RoundIconButton;
class TextButton;

class AppBar : public QWidget {
  Q_OBJECT
 public:
  explicit AppBar(const QString& title = {}, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  // A row of its own in place of the title text (a conversation's title with its tags).
  void setTitleWidget(QWidget* widget);
  void addAction(QWidget* action);
  // The back arrow: shown when the router under which the bar stands can pop, unless forced.
  void setBack(std::optional<bool> shown);
  bool backShown() const;
  QAbstractButton* backButton() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void _syncBack();

  QHBoxLayout* _row;
  QAbstractButton* _back;
  QLabel* _title;
  QPointer<QWidget> _titleWidget;
  QHBoxLayout* _actions;
  std::optional<bool> _forceBack;
  QPointer<Router> _followed;
  QMetaObject::Connection _following;
};

class PaperPage : public QWidget {
  Q_OBJECT
 public:
  explicit PaperPage(const QString& title = {}, QWidget* parent = nullptr);

  AppBar* bar() const { return _bar; }
  void setTitle(const QString& title);
  void addAction(QWidget* action);
  // Children of the scrolling column, top to bottom; 24 px stay free after the last one.
  void addChild(QWidget* child);
  QVBoxLayout* column() const { return _column; }
  QScrollArea* scrollArea() const { return _scroll; }
  // Pulling past the top runs onRefresh; the spinner stays until it completes.
  void setOnRefresh(PullToRefresh::Action onRefresh);
  PullToRefresh* pullToRefresh() const { return _pull; }

 private:
  AppBar* _bar;
  QScrollArea* _scroll;
  QWidget* _body;
  QVBoxLayout* _column;
  PullToRefresh* _pull = nullptr;
};
