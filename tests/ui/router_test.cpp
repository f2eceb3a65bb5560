// The router: nested routes, a fresh page per key, child pages over a live parent, the redirect on
// navigation and on every change, the error page and going back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <QAbstractButton>

#include "app/ui/paper_page.h"
#include "app/ui/router.h"
#include "tests/ui/ui_rig.h"

namespace {

// The app's route table with pages that say which they are and count how often they were built.
struct Pages {
  // Builds are counted by object name and the count outlives the page, so a page that was dropped
  // and made again shows as 2.
  QMap<QString, int> built;

  // The page has no parent when it is returned. The tests below expect it to be deleted once the
  // router leaves its route.
  QWidget* make(const QString& name) {
    ++built[name];
    auto* w = new QWidget;
    w->setObjectName(name);
    return w;
  }
  Route page(const QString& path, const QString& name, QList<Route> children = {}) {
    // The builder captures this, so the Pages object has to exist whenever the router builds a
    // page. The name is captured by value because the argument is gone by then.
    return Route{path, [this, name](const RouteMatch&) { return make(name); }, std::move(children)};
  }
  QList<Route> table() {
    // The segment after the colon is a parameter: for /chats/d5 the key is "d5" and the page is
    // named "chat:d5", so tests can tell which conversation a page was built for.
    Route chat{QStringLiteral(":key"),
               [this](const RouteMatch& m) {
                 return make(QStringLiteral("chat:") + m.param(QStringLiteral("key")));
               },
               {}};
    // The order matters to the back test, which adds a child to table[2], the home route. Child
    // paths have no leading slash and extend their parent's path.
    return {page(QStringLiteral("/login"), QStringLiteral("login")),
            page(QStringLiteral("/desktop"), QStringLiteral("desktop")),
            page(QStringLiteral("/"), QStringLiteral("home"),
                 {page(QStringLiteral("chats"), QStringLiteral("chats"), {chat}),
                  page(QStringLiteral("history"), QStringLiteral("history")),
                  page(QStringLiteral("friends"), QStringLiteral("friends")),
                  page(QStringLiteral("rooms"), QStringLiteral("rooms")),
                  page(QStringLiteral("character"), QStringLiteral("character")),
                  page(QStringLiteral("settings"), QStringLiteral("settings"))})};
  }
};

// Lists the pages from the root up to the visible one, so the last name is the page on top.
QStringList names(const Router& r) {
  QStringList out;
  for (QWidget* w : r.pages())
    out << w->objectName();
  return out;
}

struct Rig : UiRig {
  // Must stay declared before router: members are initialised in declaration order, and the
  // router's initialiser calls pages.table().
  Pages pages;
  Router* router = new Router(pages.table());
  Rig() {
    host->setBase(router);
    settle();
  }
};

}  // namespace

TEST(Router, ChildPagesStackOverTheirLiveParents) {
  Rig rig;
  // One call builds the whole branch: "/" matches home, "chats" its child and "d5" the key, which
  // gives three pages.
  rig.router->go(QStringLiteral("/chats/d5"));
  EXPECT_EQ(names(*rig.router), (QStringList{"home", "chats", "chat:d5"}));
  EXPECT_EQ(rig.router->location(), QStringLiteral("/chats/d5"));
  // A QPointer turns null when its widget is deleted, so these show later which pages survived and
  // which were really destroyed rather than just hidden.
  QPointer<QWidget> home = rig.router->pages()[0], chats = rig.router->pages()[1], d5 = rig.router->top();
  EXPECT_TRUE(d5->isVisible());
  EXPECT_FALSE(home->isVisible()) << "underneath, not painted";
  EXPECT_EQ(d5->size(), rig.router->size());

  // Another key: a fresh page for it, the parents untouched.
  rig.router->go(QStringLiteral("/chats/r7"));
  rig.settle();
  EXPECT_EQ(names(*rig.router), (QStringList{"home", "chats", "chat:r7"}));
  EXPECT_TRUE(home && chats);
  // Compares the widget itself, since a rebuilt home page would carry the same name.
  EXPECT_EQ(rig.router->pages()[0], home.data());
  EXPECT_FALSE(d5) << "the old conversation's page is gone";

  // The same location again keeps every page; a sibling replaces the branch above home.
  rig.router->go(QStringLiteral("/chats/r7"));
  rig.router->go(QStringLiteral("/friends"));
  rig.settle();
  EXPECT_EQ(names(*rig.router), (QStringList{"home", "friends"}));
  // Home was needed by every navigation in this test, and chat:r7 was asked for twice in a row,
  // yet each may have been built only once.
  EXPECT_EQ(rig.pages.built[QStringLiteral("home")], 1);
  EXPECT_EQ(rig.pages.built[QStringLiteral("chat:r7")], 1);
  EXPECT_FALSE(chats);
}

TEST(Router, BackGoesToTheParentAndTheBarShowsItsArrowOnlyWhenThereIsOne) {
  Rig rig;
  QList<Route> table = rig.pages.table();
  // Index 2 is the home route, so the new page lives at /paper with home underneath. That parent
  // is what gives the app bar a place to go back to.
  table[2].children.append(Route{
      QStringLiteral("paper"), [](const RouteMatch&) { return new PaperPage(QStringLiteral("설정")); }, {}});
  // This router replaces the one from the rig as the host's base, because the table has to be
  // complete before the router is made.
  auto* router = new Router(table);
  rig.host->setBase(router);
  rig.settle();
  router->go(QStringLiteral("/paper"));
  rig.settle();
  auto* page = qobject_cast<QWidget*>(router->top());
  AppBar* bar = page->findChild<AppBar*>();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->backShown());
  // Uses the real arrow in the bar, so the path from the page's button to the router's pop is
  // covered too.
  rig.clickOn(bar->backButton());
  EXPECT_EQ(router->location(), QStringLiteral("/"));
  EXPECT_FALSE(router->canPop());
  // With home alone on the stack a pop must change nothing, instead of leaving the router without
  // a page.
  router->pop();  // nothing under home
  EXPECT_EQ(router->location(), QStringLiteral("/"));

  router->go(QStringLiteral("/chats/d5"));
  // Back means the parent in the route tree, not the location visited before: the router came from
  // "/", yet leaves /chats/d5 for /chats.
  router->pop();
  EXPECT_EQ(router->location(), QStringLiteral("/chats"));
  EXPECT_EQ(names(*router), (QStringList{"home", "chats"}));
}

TEST(Router, ALocationWithoutARouteShowsTheErrorPage) {
  Rig rig;
  for (const QString& where :
       {QStringLiteral("/nope"), QStringLiteral("/chats/d5/more"), QStringLiteral("/login/x")}) {
    rig.router->go(where);
    rig.settle();
    ASSERT_EQ(rig.router->pages().size(), 1) << where.toStdString();
    auto* text = rig.router->top()->findChild<QLabel*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("페이지 없음: ") + where);
    // The text repeats the requested location, so plain text keeps any markup in it from being
    // interpreted.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_FALSE(rig.router->canPop());
  }
  // A good location afterwards must clear the error and build the normal stack again.
  rig.router->go(QStringLiteral("/chats"));
  EXPECT_EQ(names(*rig.router), (QStringList{"home", "chats"}));
  EXPECT_TRUE(rig.router->error().isEmpty());
}

TEST(Router, SignInRedirectTable) {
  const struct {
    bool booting, signedIn;
    const char* location;
    const char* want;  // "" for none
  } cases[] = {
      {true, false, "/", ""},           {true, false, "/chats/d5", ""},
      {false, false, "/", "/login"},    {false, false, "/friends", "/login"},
      {false, false, "/login", ""},     {false, true, "/login", "/"},
      {false, true, "/login?x=1", "/"}, {false, true, "/chats", ""},
      {false, true, "/nope", ""},
  };
  for (const auto& c : cases) {
    const auto r = router::signInRedirect(c.booting, c.signedIn, QString::fromUtf8(c.location));
    // No redirect and an empty one look alike here, because value_or turns a missing value into an
    // empty string.
    EXPECT_EQ(r.value_or(QString()), QString::fromUtf8(c.want))
        << c.location << " " << c.booting << c.signedIn;
  }
}

TEST(Router, TheRedirectRunsOnNavigationAndOnEveryChange) {
  Rig rig;
  struct {
    bool booting = true, signedIn = false;
  } session;
  Notifier changes;
  // Captures the session by reference, so each run of the redirect sees the current flags and the
  // test only has to change them.
  rig.router->setRedirect(
      [&](const QString& loc) { return router::signInRedirect(session.booting, session.signedIn, loc); });
  rig.router->refreshOn(changes.changes());

  rig.router->go(QStringLiteral("/"));
  EXPECT_EQ(rig.router->location(), QStringLiteral("/")) << "nobody is moved while booting";
  session.booting = false;
  // Changing the flags alone moves nobody; the router asks again when the notifier tells it to, as
  // the next step shows.
  EXPECT_EQ(rig.router->location(), QStringLiteral("/")) << "not before the change is told";
  changes.notify();
  EXPECT_EQ(rig.router->location(), QStringLiteral("/login"));
  EXPECT_EQ(names(*rig.router), (QStringList{"login"}));

  // The router stands on /login at this point, so the change itself has to take it home without a
  // call to go.
  session.signedIn = true;
  changes.notify();
  EXPECT_EQ(rig.router->location(), QStringLiteral("/"));
  rig.router->go(QStringLiteral("/login"));
  EXPECT_EQ(rig.router->location(), QStringLiteral("/")) << "a signed-in user does not see the login page";

  rig.router->go(QStringLiteral("/chats/d5"));
  QPointer<QWidget> d5 = rig.router->top();
  changes.notify();
  // The same widget must still be on top: rebuilding on each change would lose whatever the open
  // page holds.
  EXPECT_EQ(rig.router->top(), d5.data()) << "a change that redirects nowhere rebuilds nothing";

  session.signedIn = false;
  changes.notify();
  rig.settle();
  EXPECT_EQ(rig.router->location(), QStringLiteral("/login"));
  // Signing out has to destroy the open conversation, not just cover it with the login page.
  EXPECT_FALSE(d5);
}

TEST(Router, ARedirectLoopEndsOnTheErrorPage) {
  Rig rig;
  // Each location has an answer here: /rooms leads to /friends and /friends back to /rooms, so
  // following redirects would never come to rest. The router has to give up by itself.
  rig.router->setRedirect([](const QString& loc) -> std::optional<QString> {
    return loc == QStringLiteral("/rooms") ? QStringLiteral("/friends") : QStringLiteral("/rooms");
  });
  rig.router->go(QStringLiteral("/rooms"));
  EXPECT_FALSE(rig.router->error().isEmpty());
  EXPECT_EQ(rig.router->pages().size(), 1);
}

TEST(Router, APageThatMovesWhileBeingBuiltMovesAfterwards) {
  Rig rig;
  // The table is needed to make the router and the builder needs the router, so the builder
  // captures this variable by reference. It is assigned before /old is visited, the only time that
  // builder reads it.
  Router* r = nullptr;
  QList<Route> table{
      Route{QStringLiteral("/"),
            [](const RouteMatch&) { return new QWidget; },
            {Route{QStringLiteral("old"),
                   [&r](const RouteMatch&) {
                     // This call arrives while the router is still building the page for /old. The
                     // move has to wait until that build is finished, or the outer navigation
                     // would overwrite the inner one.
                     r->go(QStringLiteral("/new"));
                     return new QWidget;
                   },
                   {}},
             Route{QStringLiteral("new"), [](const RouteMatch&) { return new QWidget; }, {}}}}};
  r = new Router(table);
  rig.host->setBase(r);
  r->go(QStringLiteral("/old"));
  EXPECT_EQ(r->location(), QStringLiteral("/new"));
  // Two pages, the root and the new one: the page built for /old must not stay on the stack.
  EXPECT_EQ(r->pages().size(), 2);
}
