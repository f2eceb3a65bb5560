/*
 * Lets the user choose a colour by hue, saturation and value, and converts between that model and
 * 8-bit RGB. PickerBody holds the one Hsv being edited: a moved bar or a clicked preset changes
 * it, then _sync() pushes it back to the bars and the preview. The dialog coroutine puts that body
 * in a dialog box and waits for the popup's result. Only the confirming action reads the colour
 * out of the body.
 */
#include "app/ui/color_dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/draw/draw_pad.h"
#include "app/ui/dialogs.h"
#include "app/ui/flow_layout.h"
#include "app/ui/overlay_host.h"
#include "app/ui/pad_parts.h"
#include "app/ui/tokens.h"

namespace draw_pad {

// The largest channel is the value, the spread relative to it the saturation, and the leading
// channel picks the hue's third of the circle. #ffe1a8 (255, 225, 168) gives v = 1, s = 87/255,
// about 0.34, and h = 60 * 57/87, about 39.3.
Hsv Hsv::of(const QColor& colour) {
  // From the 16-bit channels in double precision (QColor's own F getters are single precision).
  const QRgba64 c = colour.toRgb().rgba64();
  const double r = c.red() / 65535.0, g = c.green() / 65535.0, b = c.blue() / 65535.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), delta = mx - mn;
  Hsv out;
  out.v = mx;
  out.s = mx > 0 ? delta / mx : 0;
  out.a = c.alpha() / 65535.0;
  // A grey has no spread to divide by, so its hue stays at the initial 0.
  if (delta > 0) {
    double h;
    // Comparing doubles for equality works here because mx is a copy of one of the three.
    if (mx == r)
      h = std::fmod((g - b) / delta, 6.0);
    else if (mx == g)
      h = (b - r) / delta + 2;
    else
      h = (r - g) / delta + 4;
    h *= 60;
    // With red leading and more blue than green the angle is negative: (255, 0, 128) gives about
    // -30.1, stored as 329.9.
    out.h = h < 0 ? h + 360 : h;
  }
  return out;
}

QColor Hsv::toColor() const {
  // The double fmod brings any finite hue into one turn before it is cut into six sectors: -30
  // becomes 330, and 360 becomes 0, so both ends of the hue bar are the same red.
  const double hh = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0) / 60.0;
  const double sv = std::clamp(s, 0.0, 1.0), vv = std::clamp(v, 0.0, 1.0);
  const double chroma = vv * sv;
  // The middle channel, rising and falling between the pure colours. At hue 90, hh is 1.5 and x is
  // half the chroma, so case 1 gives red 0.5 and green 1 at full saturation and value.
  const double x = chroma * (1 - std::fabs(std::fmod(hh, 2.0) - 1));
  // Added to all three channels, this lifts the strongest one to exactly the value.
  const double m = vv - chroma;
  double r = 0, g = 0, b = 0;
  switch (int(hh)) {
    case 0:
      r = chroma, g = x;
      break;
    case 1:
      r = x, g = chroma;
      break;
    case 2:
      g = chroma, b = x;
      break;
    case 3:
      g = x, b = chroma;
      break;
    case 4:
      r = x, b = chroma;
      break;
    default:
      r = chroma, b = x;
      break;
  }
  const auto byte = [](double f) { return int(std::lround(std::clamp(f, 0.0, 1.0) * 255)); };
  return QColor(byte(r + m), byte(g + m), byte(b + m), byte(a));
}

const QList<QColor>& dialogPresets() {
  static const QList<QColor> presets = [] {
    QList<QColor> out;
    for (const char* hex : {"#fff4c2", "#ffffff", "#ffd9d2", "#d8ecff", "#dff3d6", "#eadcff", "#ffe1a8",
                            "#bfe3f7", "#2b2b40", "#5a3d2b"})
      out << hexToColor(QString::fromLatin1(hex)).value_or(Qt::black);
    return out;
  }();
  return presets;
}

}  // namespace draw_pad

namespace {

using draw_pad::Hsv;

constexpr double kWidth = 300;

// The current colour in a box.
class Preview : public QWidget {
 public:
  explicit Preview(QWidget* parent) : QWidget(parent) { setFixedHeight(56); }
  void setColour(const QColor& c) {
    _colour = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke straddles its path, so the rectangle is inset to keep the outline within the
    // widget.
    p.setPen(QPen(pal::c(pal::ink), metrics::outline));
    p.setBrush(_colour);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
  }

 private:
  QColor _colour;
};

// A preset: a small rounded square of its colour.
class PresetSquare : public QAbstractButton {
 public:
  PresetSquare(const QColor& c, QWidget* parent) : QAbstractButton(parent), _colour(c) {
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setObjectName(QStringLiteral("preset-") + draw_pad::colorToHex(c));
    setAccessibleName(draw_pad::colorToHex(c));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal::c(pal::ink), 1.2));
    p.setBrush(_colour);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 6, 6);
  }

 private:
  QColor _colour;
};

void paintBarTrack(QPainter& p, const QRectF& track, const QGradientStops& stops) {
  QLinearGradient g(track.left(), 0, track.right(), 0);
  g.setStops(stops);
  p.setPen(QPen(pal::c(pal::faint), 1));
  p.setBrush(g);
  p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

// The dialog's content: it owns the colour while the dialog is open.
class PickerBody : public QWidget {
 public:
  // The track painters capture this and read _hsv when they paint, so the gradients need no
  // rebuilding when the colour changes. _sync() comes last because it touches the preview and all
  // three bars.
  PickerBody(const QColor& initial, QWidget* parent = nullptr) : QWidget(parent), _hsv(Hsv::of(initial)) {
    setFixedWidth(int(kWidth));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    _preview = new Preview(this);
    col->addWidget(_preview);

    _hue = _addBar(col, QStringLiteral("색"), 360, [](QPainter& p, const QRectF& t, double) {
      QGradientStops stops;
      // Seven stops 60 degrees apart are enough: between two neighbours only one RGB channel
      // changes, and linearly. The first and last are both red.
      for (int i = 0; i <= 6; ++i)
        stops << QGradientStop(i / 6.0, Hsv{60.0 * i, 1, 1, 1}.toColor());
      paintBarTrack(p, t, stops);
    });
    _sat = _addBar(col, QStringLiteral("진하기"), 1, [this](QPainter& p, const QRectF& t, double) {
      paintBarTrack(p, t,
                    {{0, Hsv{_hsv.h, 0, _hsv.v, 1}.toColor()}, {1, Hsv{_hsv.h, 1, _hsv.v, 1}.toColor()}});
    });
    _val = _addBar(col, QStringLiteral("밝기"), 1, [this](QPainter& p, const QRectF& t, double) {
      paintBarTrack(p, t, {{0, QColor(Qt::black)}, {1, Hsv{_hsv.h, _hsv.s, 1, 1}.toColor()}});
    });
    connect(_hue, &pad_parts::Slider::moved, this, [this](double v) { _set(&Hsv::h, v); });
    connect(_sat, &pad_parts::Slider::moved, this, [this](double v) { _set(&Hsv::s, v); });
    connect(_val, &pad_parts::Slider::moved, this, [this](double v) { _set(&Hsv::v, v); });

    // Tops the layout's own spacing of 6 up to 8 before the presets.
    col->addSpacing(8 - col->spacing());
    auto* presets = new QWidget(this);
    auto* flow = new FlowLayout(presets, 6, 6);
    for (const QColor& c : draw_pad::dialogPresets()) {
      auto* b = new PresetSquare(c, presets);
      // The colour is captured by value, since the loop variable is gone by the time of a click.
      // All four components are replaced, so white, for one, sets hue and saturation to 0.
      connect(b, &QAbstractButton::clicked, this, [this, c] {
        _hsv = Hsv::of(c);
        _sync();
      });
      flow->addWidget(b);
    }
    col->addWidget(presets);
    _sync();
  }

  const Hsv& hsv() const { return _hsv; }

 private:
  // max is in the component's own unit, 360 for degrees and 1 for the others, so values pass
  // between the bar and _hsv unscaled.
  pad_parts::Slider* _addBar(QVBoxLayout* col, const QString& label, double max,
                             pad_parts::Slider::TrackPainter paint) {
    col->addWidget(ui::plainLabel(label, ui::roundFont(12), pal::muted, this));
    auto* s = new pad_parts::Slider(max, std::move(paint), this);
    s->setObjectName(label);
    s->setAccessibleName(label);
    s->setFixedHeight(28);
    col->addWidget(s);
    return s;
  }

  // One component replaced; the preview and the other bars' gradients follow.
  void _set(double Hsv::*field, double value) {
    _hsv.*field = value;
    _sync();
  }

  // Each bar is repainted even if its own value stayed the same, because the saturation and
  // brightness tracks are drawn from the other components.
  void _sync() {
    _hue->setValue(_hsv.h);
    _sat->setValue(_hsv.s);
    _val->setValue(_hsv.v);
    _preview->setColour(_hsv.toColor());
    for (pad_parts::Slider* s : {_hue, _sat, _val})
      s->update();
  }

  // Kept as Hsv and not derived from RGB after each move: dragging saturation or brightness down
  // to 0 and back keeps the hue, which a grey or black QColor couldn't carry.
  Hsv _hsv;
  Preview* _preview;
  pad_parts::Slider *_hue, *_sat, *_val;
};

}  // namespace

QCoro::Task<std::optional<QColor>> draw_pad::showColorPickerDialog(QWidget* context, QColor initial) {
  // Checked before the body is made, as the body has no parent yet that would delete it.
  if (!OverlayHost::of(context)) co_return std::nullopt;
  auto* body = new PickerBody(initial);
  // Becomes null when the body is destroyed, so a late tap does nothing.
  QPointer<PickerBody> b(body);
  DialogArgs args;
  args.title = QStringLiteral("배경 색 고르기");
  args.body = body;
  DialogAction cancel, ok;
  cancel.label = QStringLiteral("취소");
  ok.label = QStringLiteral("이 색으로");
  ok.filled = true;
  // The colour must be read at the tap; a result stored in the action would be fixed while the
  // dialog is being built. As the last action and not a dangerous one, this is also what a bare
  // Enter presses.
  ok.onTap = [b] {
    if (Popup* p = b ? Popup::of(b) : nullptr) p->finish(b->hsv().toColor());
  };
  args.actions = {cancel, ok};
  Popup* popup = dialogs::open(context, args);
  if (!popup) co_return std::nullopt;
  const std::any result = co_await popup->result();
  // The cancel action carries no result, so it ends like a dismissal, without a colour.
  co_return resultAs<QColor>(result);
}
