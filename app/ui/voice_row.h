// The play control of a voice item: a round play or pause button beside a strip of level bars and a time
// label, following the app's one voice player. A widget, and the same painting for delegates and cards.
#pragma once

#include <QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/core/item_records.h"
#include "app/ui/anim.h"
#include "app/ui/changes.h"
#include "app/ui/tokens.h"

class VoicePlayerService;

namespace metrics {

struct VoiceRowForm {
  double button;  // diameter
  double strip;   // height of the bars
  double column;  // width of the bars-and-label column
};

struct VoiceRowMetrics {
  VoiceRowForm compact{32, 18, 90};
  VoiceRowForm normal{38, 22, 120};
  double iconRatio = 0.6, gap = 10, labelGap = 3, labelFont = 11, labelOpacity = 0.75;
  int bars = 22;
  double barWidth = 2.5, barGap = 2, barRadius = 2, strong = 0.95, faint = 0.3;
  double rippleMs = 200, rippleOpacity = 0.3, hoverOpacity = 0.12;
};
inline constexpr VoiceRowMetrics voiceRow{};

}  // namespace metrics

// What the one voice player is doing, as a row reads it.
struct VoicePlayback {
  QString id;  // "" when idle
  qint64 positionMs = 0;
  qint64 durationMs = 0;  // as the player reported it, 0 until known
};

// What a voice row needs of the app: the player's state and news of its changes, and the tap's action.
struct VoiceHooks {
  std::function<VoicePlayback()> playback;
  // Stops the item when it is the one playing, else plays it: the session's voice playback.
  std::function<QCoro::Task<>(StoredItem item)> play;
  Changes changes;
};

// How a row is drawn at one moment: what the player says about its item, and the press on its button.
struct VoiceRowState {
  qint32 seed = 0;  // the bars' pattern, from the item id
  bool playing = false;
  double progress = 0;  // 0..1, 0 unless playing
  QString label;
  bool hovered = false;
  // A press on the button: where it began (row coordinates), how far it has spread and how strong it is.
  QPointF rippleAt;
  double rippleSpread = 0, rippleOpacity = 0;

  // Everything that changes the picture, for painted-row caches.
  QString key() const;
};

namespace voice_ui {

// A hash of the item id, the same on every run.
qint32 seedOf(const QString& itemId);
// Height of bar i (0..21) in a strip of the given height: 0.25 to about 0.94 of it.
double barHeight(qint32 seed, int i, double strip);
// Whether bar i is drawn strong at this progress.
bool barStrong(int i, double progress);
// "0:02 / 1:05" while playing (the player's reported length stands in for an unknown dur), else "1:05".
QString label(bool playing, qint64 positionMs, qint64 durMs, qint64 reportedMs);
// The row of item while the player does `now`.
VoiceRowState stateOf(const StoredItem& item, const VoicePlayback& now);

const metrics::VoiceRowForm& form(bool compact);
// The column's width: the form's, widened where the bars need more (the compact form).
double columnWidth(bool compact);
// The row's own size: button, gap and column, as tall as the taller of button and column.
QSizeF rowSize(bool compact);
// Where the row stands in rect: at its left, centred vertically.
QRectF rowRect(const QRectF& rect, bool compact);
QRectF buttonRect(const QRectF& rect, bool compact);
// Whether pos lies on the round button of the row painted in rect.
bool hitsButton(const QRectF& rect, bool compact, const QPointF& pos);

// The strip of bars in box (its height is the strip's), left-aligned and centred vertically.
void paintBars(QPainter& p, const QRectF& box, double progress, qint32 seed, const QColor& colour);
// The whole row in rect, as rowRect places it.
void paintRow(QPainter& p, const QRectF& rect, QRgb colour, bool compact, const VoiceRowState& state);

// The hooks of the one player; play is the session's voice playback.
VoiceHooks hooksOf(std::shared_ptr<VoicePlayerService> player,
                   std::function<QCoro::Task<>(StoredItem item)> play);

}  // namespace voice_ui

// The row as a widget: follows the hooks' changes, and a tap on its button runs their play.
class VoiceRow : public QWidget {
  Q_OBJECT
 public:
  VoiceRow(VoiceHooks hooks, StoredItem item, QRgb colour = pal::ink, bool compact = false,
           QWidget* parent = nullptr);

  void setItem(StoredItem item);
  const StoredItem& item() const { return _item; }
  QRgb colour() const { return _colour; }
  bool compact() const { return _compact; }
  // What the row shows now.
  VoiceRowState state() const;
  QRectF buttonRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool _onButton(const QPointF& pos) const;
  void _release();
  void _tap();

  VoiceHooks _hooks;
  StoredItem _item;
  QRgb _colour;
  bool _compact;
  bool _pressing = false;
  bool _hovered = false;
  QPointF _pressAt;
  Anim _spread{this};
  Anim _fade{this};
};
