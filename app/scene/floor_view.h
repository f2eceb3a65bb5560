// The view that shows a floor scene: keeps its size, ticks it once per frame, paints it over the room
// (keeping its last frame, so that a frame flushes only what changed) and hands it the pointer.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <vector>

#include "app/core/clock.h"

#include "app/core/event_stream.h"
#include "app/scene/floor_scene.h"
#include "app/scene/kept_frame.h"
#include "app/scene/paper_bg.h"

class FloorView;
class WindowSeen;
struct Runtime;

class FloorView : public QWidget {
 public:
  // bottomInset: the strip below the floor line; overlay: desktop mode (no room). The runtime's timers
  // drive the ticker.
  FloorView(FloorScene& scene, double bottomInset, bool overlay, Runtime& runtime, QWidget* parent = nullptr);
  ~FloorView() override;

  // Frames per second the scene is ticked at most; 60 or more means every frame. Desktop mode sets 24 on
  // a remote-desktop connection; resetFpsCap returns it to 60.
  static int fpsCap;
  static void resetFpsCap();
  // The frame period of the ticker, ms.
  static constexpr int kFrameMs = 16;

  FloorScene& scene() const { return _scene; }
  double bottomInset() const { return _bottomInset; }
  bool overlay() const { return _overlay; }
  // Whether this view drives its scene now: one view per scene does, the one shown most recently of those
  // that can be seen (shown, in a window exposed on its screen). A scene nobody sees stands still.
  bool ticking() const { return _ticking; }

  // One frame of the ticker; elapsed is the ticker's time since its first frame.
  void tick(std::chrono::microseconds elapsed);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Of the views of a scene, the one shown most recently that can still be seen drives it.
  static std::vector<FloorView*>& _views();
  static void _syncTickers(FloorScene& scene);

  void _layout();
  // A new frame of the scene: in the window, painted into the kept frame at once and only what changed
  // put back; over the desktop, painted when the window asks.
  void _changed();
  // Paints the next frame into the kept frame; answers the logical pixels that changed.
  QRegion _render();
  void _setTicking(bool on);
  void _frame();
  void _cancelPress();
  // A press where the scene hits nothing goes to the widget under the view, and the rest of that press
  // with it; false when there is none.
  bool _passOn(QMouseEvent* event);
  void _forward(QMouseEvent* event, QWidget* to);

  FloorScene& _scene;
  double _bottomInset;
  bool _overlay;
  Runtime& _runtime;
  EventStream<SceneChanged>::Subscription _repaint;
  bool _shown = false;
  WindowSeen* _seen;
  bool _ticking = false;
  TimerHandle _ticker;
  bool _tickerStarted = false;
  qint64 _tickerStartMs = 0;
  std::chrono::microseconds _last{0};  // ticker time of the last processed tick; zero before the first
  bool _pointerHeld = false;           // this view forwarded the press in progress
  QPointer<QWidget> _passedTo;         // the widget below that has the press in progress
  double _ratio = 0;                   // the device pixel ratio the scene was last sized for
  paper_bg::Room _room;
  floor_scene::KeptFrame _kept;
  bool _stale = true;  // the kept frame is behind the scene
};
