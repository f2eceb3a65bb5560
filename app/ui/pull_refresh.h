// Pull-to-refresh on a scrolling page: pulling past the top (a drag, or the wheel turned up at the top)
// shows the accent spinner and runs the action; the spinner stays until the action completes.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractScrollArea;
class QWidget;

class PullToRefresh : public QObject {
  Q_OBJECT
 public:
  using Action = std::function<QCoro::Task<>()>;
  static constexpr double kTrigger = 70;      // px of pull, after resistance, that starts a refresh
  static constexpr double kResistance = 0.5;  // the indicator moves half as far as the pointer
  static constexpr int kWheelNotch = 120;     // one notch of the wheel pulls 35 px

  PullToRefresh(QAbstractScrollArea* area, Action onRefresh);
  ~PullToRefresh() override;

  // Runs the action now, as a completed pull does; nothing while one runs.
  void refresh();
  bool refreshing() const { return _refreshing; }
  double pull() const { return _pull; }
  QWidget* indicator() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool _atTop() const;
  void _setPull(double pull);
  void _done();

  QPointer<QAbstractScrollArea> _area;
  QPointer<QWidget> _viewport;
  Action _onRefresh;
  QWidget* _indicator;
  bool _dragging = false, _refreshing = false;
  double _startY = 0, _pull = 0, _wheel = 0;
};
