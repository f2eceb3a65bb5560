// A drawing pad built the way the character page builds it (a 260 px canvas over the 160 x 160
// two-frame drawing, the background picker, the tools with sizes 3, 5, 9 and 16, the layer bar), and
// the ways a person draws on it and works its sheet and dialogs.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <vector>

#include "app/draw/layer_doc.h"
#include "app/ui/draw_canvas.h"
#include "app/ui/draw_tools.h"
#include "app/ui/layer_panel.h"
#include "app/ui/overlay_host.h"
#include "tests/ui/ui_rig.h"

inline std::shared_ptr<LayerDoc> charDoc(Runtime& rt) {
  return std::make_shared<LayerDoc>(
      rt, QStringLiteral("char"), 160, 160, 5,
      LayerDocOptions{.frames = {QStringLiteral("stand"), QStringLiteral("walk")}, .persist = false});
}

struct PadRig : UiRig {
  std::shared_ptr<LayerDoc> doc;
  DrawCanvas* canvas;
  BgPicker* bg;
  DrawTools* tools;
  LayerBar* bar;
  std::vector<std::optional<QColor>> bgChosen;  // what the picker handed to its host
  QStringList refusedOn;                        // layers a stroke was refused on (hidden)

  explicit PadRig(QSize size = QSize(480, 720), std::shared_ptr<LayerDoc> d = nullptr) : UiRig(size) {
    doc = d ? std::move(d) : charDoc(rt.runtime);
    doc->onHiddenLayer = [this](const auto& layer) { refusedOn << layer.name; };
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);
    canvas = new DrawCanvas(doc);
    canvas->setPaper(Qt::white);
    canvas->setTransparent(true);
    canvas->setFixedWidth(260);
    col->addWidget(canvas, 0, Qt::AlignHCenter);
    bg = new BgPicker(doc, true, Qt::white, [this](std::optional<QColor> c) {
      bgChosen.push_back(c);
      doc->setBg(c);
    });
    col->addWidget(bg);
    tools = new DrawTools(doc, {3, 5, 9, 16});
    col->addWidget(tools);
    bar = new LayerBar(doc);
    col->addWidget(bar);
    col->addStretch(1);
    settle();
  }

  // Pointer actions at canvas positions (view pixels).
  QPoint onCanvas(QPoint p) const { return canvas->mapTo(&window, p); }
  void press(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(window.windowHandle(), b, {}, onCanvas(p));
    settle();
  }
  void move(QPoint p) {
    QTest::mouseMove(window.windowHandle(), onCanvas(p));
    settle();
  }
  void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(window.windowHandle(), b, {}, onCanvas(p));
    settle();
  }
  void drag(const std::vector<QPoint>& pts, Qt::MouseButton b = Qt::LeftButton) {
    press(pts.front(), b);
    for (std::size_t i = 1; i < pts.size(); ++i) {
      advance(16);
      move(pts[i]);
    }
    release(pts.back(), b);
  }

  // A button by its tooltip under root.
  static QAbstractButton* buttonTipped(QWidget* root, const QString& tip) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
      if (b->toolTip() == tip && b->isVisibleTo(root)) return b;
    return nullptr;
  }
  // Opens the layer sheet from the bar and answers its panel.
  LayerPanel* openSheet() {
    clickOn(bar->opener());
    advance(400);
    Popup* top = host->top();
    return top ? qobject_cast<LayerPanel*>(top->content()) : nullptr;
  }
  // The texts of the topmost popup's labels, joined by newlines.
  QString popupText() const {
    Popup* top = host->top();
    if (!top) return {};
    QStringList out;
    for (QLabel* l : top->content()->findChildren<QLabel*>())
      if (l->isVisibleTo(top) && !l->text().isEmpty()) out << l->text();
    return out.join(u'\n');
  }
  // Clicks the topmost popup's action with that label.
  bool clickAction(const QString& label) {
    Popup* top = host->top();
    if (!top) return false;
    for (QAbstractButton* b : top->content()->findChildren<QAbstractButton*>())
      if (b->text() == label) {
        clickOn(b);
        advance(400);
        return true;
      }
    return false;
  }

  // The strokes of the layer in the frame (the current one by default).
  std::vector<RStroke> strokes(int layer = 0, std::optional<QString> frame = std::nullopt) const {
    std::vector<RStroke> out;
    if (const StrokeList list = doc->layers().value(layer).at(frame.value_or(doc->frame())))
      for (const StrokeRef& s : *list)
        out.push_back(*s);
    return out;
  }
};
