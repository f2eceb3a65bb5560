/*
 * Builds a page as a fixed bar over a scrolling column, both on the page colour. The bar depends
 * on the router it stands under, so it looks that up when shown, then follows its location changes
 * to show or hide the back arrow. The page passes title and actions on to its bar, and keeps a
 * stretch at the end of the column that children are inserted before.
 */
#include "app/ui/paper_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/router.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

class BackButton : public QAbstractButton {
 public:
  explicit BackButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    // Repaints on enter and leave, which the underMouse() test in paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setToolTip(QStringLiteral("뒤로"));
    setAccessibleName(QStringLiteral("뒤로"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(pal::a(pal::ink, isDown() ? 0.12 : 0.06));
      p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    icons::paint(p, Icon::back, QRectF(rect()).adjusted(10, 10, -10, -10), pal::c(pal::ink));
  }
};

}  // namespace

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent), _row(new QHBoxLayout(this)) {
  setFixedHeight(56);
  _row->setContentsMargins(8, 0, 10, 0);
  _row->setSpacing(6);
  _back = new BackButton(this);
  _back->hide();
  connect(_back, &QAbstractButton::clicked, this, [this] {
    if (Router* r = Router::of(this)) r->pop();
  });
  _row->addWidget(_back);
  _row->addSpacing(6);
  _title = ui::plainLabel(title, ui::roundFont(18, 700), pal::ink, this);
  // The label's own width is ignored, so a long title can't force the bar wider.
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _row->addWidget(_title, 1);
  _actions = new QHBoxLayout;
  _actions->setSpacing(4);
  _row->addLayout(_actions);
}

void AppBar::setTitle(const QString& title) {
  _title->setText(title);
}

QString AppBar::title() const {
  return _title->text();
}

void AppBar::setTitleWidget(QWidget* widget) {
  // The bar replaces its former widget for good: it is deleted. The text label is only hidden, so
  // title() still answers and null brings it back.
  if (_titleWidget) _titleWidget->deleteLater();
  _titleWidget = widget;
  _title->setVisible(!widget);
  if (widget) _row->insertWidget(_row->indexOf(_title) + 1, widget, 1);
}

void AppBar::addAction(QWidget* action) {
  _actions->addWidget(action, 0, Qt::AlignVCenter);
}

void AppBar::setBack(std::optional<bool> shown) {
  _forceBack = shown;
  _syncBack();
}

bool AppBar::backShown() const {
  // Asks the button's own flag, not isVisible(), so the answer holds before the window is shown.
  return !_back->isHidden();
}

QAbstractButton* AppBar::backButton() const {
  return _back;
}

void AppBar::_syncBack() {
  if (_forceBack) {
    _back->setVisible(*_forceBack);
    return;
  }
  const Router* r = Router::of(this);
  // Only a bar in the top page gets the arrow; one in a page beneath hides it even though the
  // router can pop.
  _back->setVisible(r && r->canPop() && r->top() && (r->top() == this || r->top()->isAncestorOf(this)));
}

void AppBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _syncBack();
  // A lambda cannot be a unique connection: keep the one made for the router this bar lives under.
  Router* r = Router::of(this);
  if (r != _followed) {
    // Without this the bar would go on answering a router it was moved away from.
    disconnect(_following);
    _followed = r;
    if (r) _following = connect(r, &Router::locationChanged, this, [this] { _syncBack(); });
  }
}

void AppBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), pal::c(pal::page));
}

PaperPage::PaperPage(const QString& title, QWidget* parent) : QWidget(parent) {
  QPalette pl = palette();
  pl.setColor(QPalette::Window, pal::c(pal::page));
  setPalette(pl);
  setAutoFillBackground(true);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  _bar = new AppBar(title, this);
  box->addWidget(_bar);
  _scroll = new QScrollArea(this);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _body = new QWidget;
  _body->setAutoFillBackground(false);
  _column = new QVBoxLayout(_body);
  _column->setContentsMargins(0, 0, 0, 24);
  _column->setSpacing(0);
  _column->addStretch(1);
  _scroll->setWidget(_body);
  _scroll->viewport()->setAutoFillBackground(false);
  box->addWidget(_scroll, 1);
}

void PaperPage::setTitle(const QString& title) {
  _bar->setTitle(title);
}

void PaperPage::addAction(QWidget* action) {
  _bar->addAction(action);
}

void PaperPage::addChild(QWidget* child) {
  // With two children and the stretch, count() is 3, so the new one goes to index 2, before the
  // stretch.
  _column->insertWidget(_column->count() - 1, child);
}

void PaperPage::setOnRefresh(PullToRefresh::Action onRefresh) {
  // The old one goes before a new one is made, so two never act on the same scroll area; an empty
  // action leaves none.
  delete _pull;
  _pull = onRefresh ? new PullToRefresh(_scroll, std::move(onRefresh)) : nullptr;
}
