/*
 * Watches the mouse and wheel events of a scroll area's viewport and turns a pull past the top
 * into a run of the action. A drag moves the indicator through _setPull and starts refresh on
 * release, while wheel steps are only summed and start it once they reach kTrigger. While
 * _refreshing is set, _setPull pins the indicator and spins it whatever the pull; _done clears the
 * flag and hides it.
 */
#include "app/ui/pull_refresh.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/core/launch.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

constexpr int kDisc = 36;
constexpr int kRestY = 14;  // the indicator's top while the action runs

class PullIndicator : public QWidget {
 public:
  explicit PullIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(kDisc + 4, kDisc + 4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden by hand, as a child that is not would be shown together with its parent.
    hide();
  }
  void setProgress(double progress, bool spinning) {
    _progress = progress;
    _spin.setOn(spinning);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath disc;
    disc.addEllipse(QRectF(1, 1, kDisc, kDisc));
    paper::paintFace(p, disc, pal::card, 1.5);
    const QPointF c(1 + kDisc / 2.0, 1 + kDisc / 2.0);
    if (_spin.on()) {
      paper::paintSpinner(p, c, 20, 2.5, pal::c(pal::accent), _spin.nowMs());
      return;
    }
    p.setPen(QPen(pal::c(pal::accent), 2.5, Qt::SolidLine, Qt::RoundCap));
    const double r = 8.75;
    // Qt counts arcs in sixteenths of a degree; this one starts at twelve o'clock and the minus
    // turns it clockwise. A progress of 0.5 draws 150 degrees.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90 * 16,
              -int(std::clamp(_progress, 0.0, 1.0) * 300 * 16));
  }

 private:
  double _progress = 0;
  Spin _spin{this};
};

}  // namespace

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, Action onRefresh)
    : QObject(area), _area(area), _onRefresh(std::move(onRefresh)), _indicator(new PullIndicator(area)) {
  _viewport = area->viewport();
  _viewport->installEventFilter(this);
}

PullToRefresh::~PullToRefresh() = default;

QWidget* PullToRefresh::indicator() const {
  return _indicator;
}

bool PullToRefresh::_atTop() const {
  const QScrollBar* bar = _area->verticalScrollBar();
  return bar->value() <= bar->minimum();
}

void PullToRefresh::_setPull(double pull) {
  _pull = std::max(0.0, pull);
  auto* ind = static_cast<PullIndicator*>(_indicator);
  if (_refreshing) {
    ind->move((_area->width() - ind->width()) / 2, kRestY);
    ind->setProgress(1, true);
    ind->show();
    ind->raise();
    return;
  }
  ind->setVisible(_pull > 0);
  // The top edge is the pull less the 40 px height: a pull of 20 leaves half the indicator above
  // the area, 70 puts it at 30, and past 91 it goes no lower.
  ind->move((_area->width() - ind->width()) / 2, int(std::min(_pull, kTrigger * 1.3)) - ind->height());
  ind->setProgress(_pull / kTrigger, false);
  ind->raise();
}

void PullToRefresh::refresh() {
  if (_refreshing || !_onRefresh) return;
  // Set before _setPull, which reads it to choose the spinner.
  _refreshing = true;
  _wheel = 0;
  _setPull(kTrigger);
  // Captures nothing, because the lambda object is gone once refresh returns; the action and the
  // pointer are parameters, which live in the coroutine's frame.
  auto run = [](Action action, QPointer<PullToRefresh> self) -> QCoro::Task<> {
    try {
      co_await alive(self, action());
    } catch (const OwnerGone&) {
      // Rethrown before self is touched: its owner no longer exists.
      throw;
    } catch (...) {
      self->_done();
      throw;
    }
    self->_done();
  };
  launch(run(_onRefresh, this), QStringLiteral("[ui] refresh"));
}

void PullToRefresh::_done() {
  _refreshing = false;
  _setPull(0);
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
  if (_viewport.isNull() || watched != _viewport.data() || _area.isNull()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      _dragging = e->button() == Qt::LeftButton && _atTop() && !_refreshing;
      _startY = e->position().y();
      break;
    }
    case QEvent::MouseMove: {
      if (!_dragging) break;
      auto* e = static_cast<QMouseEvent*>(event);
      _setPull((e->position().y() - _startY) * kResistance);
      break;
    }
    case QEvent::MouseButtonRelease: {
      if (!_dragging) break;
      _dragging = false;
      if (_pull >= kTrigger)
        refresh();
      else
        _setPull(0);
      break;
    }
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      const int dy = e->angleDelta().y();
      if (dy > 0 && _atTop() && !_refreshing) {
        _wheel += dy;
        // Two notches make 240 * 35 / 120 = 70, enough to start.
        if (_wheel * 35.0 / kWheelNotch >= kTrigger) refresh();
      } else {
        _wheel = 0;
      }
      break;
    }
    default:
      break;
  }
  return false;
}
