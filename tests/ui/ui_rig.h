// A window for kit tests: fake time driving one ticker, an overlay host over a plain page, and the ways a
// person acts on it (clicks through the window, keys, Korean through the input method).
#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "app/ui/anim.h"
#include "app/ui/overlay_host.h"
#include "tests/support/fake_runtime.h"

struct UiRig {
  FakeRuntime rt;
  QWidget window;
  OverlayHost* host;
  QWidget* page;

  explicit UiRig(QSize size = QSize(400, 700)) {
    new Ticker(rt.runtime, &window);
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    host = new OverlayHost(&window);
    box->addWidget(host);
    page = new QWidget;
    page->setAutoFillBackground(true);
    host->setBase(page);
    window.resize(size);
    window.show();
    settle();
  }

  // Popups still open go with their host; their waiters hear of it while the fake clock still lives.
  ~UiRig() {
    delete host;
    settle();
  }

  // Moves fake time, then lets queued events and deletions run.
  void advance(qint64 ms) {
    rt.clock.advance(ms);
    settle();
  }
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // A click at a point of the window, delivered to whatever the window finds there.
  void clickAt(QPoint windowPos) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, windowPos);
    settle();
  }
  void clickOn(QWidget* w) { clickAt(w->mapTo(&window, w->rect().center())); }
  // A part of a painted list (r, in w's coordinates) scrolled into sight, then tapped at its middle.
  void clickIn(QWidget* w, const QRect& r) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget()->isAncestorOf(w)) {
        const QPoint c = w->mapTo(area->widget(), r.center());
        area->ensureVisible(c.x(), c.y(), r.width() / 2 + 8, r.height() / 2 + 8);
      }
    settle();
    clickAt(w->mapTo(&window, r.center()));
  }
  void key(Qt::Key k) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, k);
    settle();
  }
};

// What an input method sends while a syllable is being composed, then when it is committed.
inline void compose(QWidget* w, const QString& preedit) {
  QInputMethodEvent e(preedit, {});
  QApplication::sendEvent(w, &e);
}
inline void commit(QWidget* w, const QString& text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QApplication::sendEvent(w, &e);
}
