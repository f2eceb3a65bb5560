#include "app/screens/home_screen.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/config/brand.h"
#include "app/core/launch.h"
#include "app/screens/placeholder_page.h"
#include "app/state/session.h"
#include "app/ui/router.h"
#include "app/ui/widgets.h"

namespace {

struct Way {
  const char* location;
  QString label;
};

const QList<Way>& ways() {
  static const QList<Way> list{
      {"/chats", QStringLiteral("채팅")},
      {"/friends", QStringLiteral("친구")},
      {"/rooms", QStringLiteral("방")},
      {"/history", QStringLiteral("주고받은 것")},
      {"/character", QStringLiteral("내 캐릭터")},
      {"/settings", QStringLiteral("설정")},
  };
  return list;
}

}  // namespace

HomeScreen::HomeScreen(const ScreenContext& ctx, QWidget* parent) : QWidget(parent), _ctx(ctx) {
  setAutoFillBackground(true);
  _stack = new QStackedLayout(this);

  _waiting = new QWidget;
  auto* waitBox = new QVBoxLayout(_waiting);
  waitBox->addWidget(new Spinner(28, 3, pal::accent), 0, Qt::AlignCenter);
  _stack->addWidget(_waiting);

  _page = new PaperPage(brand::kName);
  auto* card = new QWidget;
  auto* box = new QVBoxLayout(card);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(12);
  _greeting = ui::plainLabel(QString(), ui::roundFont(16, 800), pal::ink);
  _greeting->setWordWrap(true);
  box->addWidget(_greeting);
  box->addWidget(ui::plainLabel(PlaceholderPage::kNote, ui::roundFont(13), pal::muted));
  auto* grid = new QGridLayout;
  grid->setSpacing(10);
  int i = 0;
  for (const Way& way : ways()) {
    auto* b = new PaperButton(way.label);
    const QString location = QString::fromLatin1(way.location);
    b->setAction([this, location] {
      if (Router* r = Router::of(this)) r->go(location);
    });
    grid->addWidget(b, i / 2, i % 2);
    ++i;
  }
  box->addLayout(grid);
  _page->addChild(new PaperCard(card));

  _logout = new PaperButton(QStringLiteral("로그아웃"));
  _logout->setSmall(true);
  _logout->setAction([this] {
    QPointer<HomeScreen> self(this);
    _logout->setBusy(true);
    launch(
        [](QPointer<HomeScreen> self, Session& s) -> QCoro::Task<> {
          co_await s.logout();
          if (self) self->_logout->setBusy(false);
        }(self, _ctx.session),
        QStringLiteral("[app] 로그아웃"));
  });
  _page->addChild(_logout);
  _page->column()->setAlignment(_logout, Qt::AlignHCenter);
  _stack->addWidget(_page);

  _ctx.changes()(this, [this] { _refresh(); });
  _refresh();
}

bool HomeScreen::waiting() const {
  return _stack->currentWidget() == _waiting;
}

QString HomeScreen::greeting() const {
  return _greeting->text();
}

void HomeScreen::_refresh() {
  const Session& s = _ctx.session;
  _stack->setCurrentWidget(s.booting || !s.user ? _waiting : static_cast<QWidget*>(_page));
  if (s.user) {
    _greeting->setText(s.user->displayName() + QStringLiteral(" 님, 어서 와요"));
  }
}
