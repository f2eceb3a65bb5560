/*
 * Turns a location into a stack of page widgets. go() runs the redirect until it settles, _apply()
 * matches the path against the route tree, keeps the leading pages both chains share and builds
 * the rest, and _showTop() leaves the last one visible. A location without a route ends in
 * _showError(), which replaces the stack by a single error page. refresh() and pop() are go() with
 * a location already known. A go() made while pages are being built waits in _pending.
 */
#include "app/ui/router.h"

#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <functional>

#include "app/ui/tokens.h"

namespace {

// Cuts at the first "?" or "#": "/chats/d5?x=1" gives "/chats/d5".
QString pathOf(const QString& location) {
  QString p = location;
  const qsizetype cut = p.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (cut >= 0) p.truncate(cut);
  return p;
}

// Empty parts are dropped, so "/" has no segments and "/chats//d5/" equals "/chats/d5".
QStringList segmentsOf(const QString& path) {
  return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QWidget* defaultErrorPage(const QString& error) {
  auto* page = new QWidget;
  auto* box = new QVBoxLayout(page);
  QLabel* text = ui::plainLabel(QStringLiteral("페이지 없음: ") + error, ui::roundFont(15), pal::ink, page);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  box->addWidget(text, 1);
  return page;
}

}  // namespace

Router::Router(QList<Route> routes, QWidget* parent)
    : QWidget(parent), _routes(std::move(routes)), _errorPage(defaultErrorPage) {}

void Router::setRedirect(Redirect redirect) {
  _redirect = std::move(redirect);
}

void Router::setErrorPage(std::function<QWidget*(const QString&)> page) {
  // An empty function brings the default back, so _showError() can call _errorPage unchecked.
  _errorPage = page ? std::move(page) : defaultErrorPage;
}

void Router::refreshOn(const Changes& changes) {
  if (changes) changes(this, [this] { refresh(); });
}

Router* Router::of(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* r = qobject_cast<Router*>(const_cast<QWidget*>(w))) return r;
  return nullptr;
}

QList<QWidget*> Router::pages() const {
  QList<QWidget*> out;
  // A page destroyed elsewhere leaves a null pointer behind, so the list can be shorter than the
  // stack.
  for (const auto& e : _stack)
    if (e.page) out.append(e.page);
  return out;
}

QWidget* Router::top() const {
  return _stack.isEmpty() ? nullptr : _stack.back().page.data();
}

void Router::go(const QString& location) {
  if (_applying) {  // a page being built asked to move: after this navigation ends
    // There is one slot: a later request replaces an earlier one.
    _pending = location;
    return;
  }
  QString target = location.isEmpty() ? QStringLiteral("/") : location;
  int hops = 0;
  while (_redirect) {
    const std::optional<QString> next = _redirect(target);
    if (!next || *next == target) break;
    target = *next;
    // Eight redirects are followed; the ninth shows the error, which names the location first
    // asked for.
    if (++hops > kMaxRedirects) {
      _showError(target, QStringLiteral("너무 많은 리디렉션: ") + location);
      return;
    }
  }
  _apply(target);
}

void Router::refresh() {
  if (!_location.isEmpty()) go(_location);
}

void Router::pop() {
  if (!canPop()) return;
  // From "/chats/d5" this goes to "/chats", and the redirect runs on that as well.
  go(_stack[_stack.size() - 2].level.prefix);
}

std::optional<QList<Router::Level>> Router::_match(const QString& path,
                                                   QMap<QString, QString>& params) const {
  const QStringList segs = segmentsOf(path);
  QList<Level> chain;
  // Depth first: chain holds the levels from the top route down to r, and a branch that fails
  // takes its own level off again. For "/chats/d5", "chats" with a child ":key" gives the prefixes
  // "/chats" and "/chats/d5", the second with key = "d5".
  std::function<bool(const Route&, int)> walk = [&](const Route& r, int pos) -> bool {
    const QStringList own = segmentsOf(r.path);
    if (pos + own.size() > segs.size()) return false;
    QMap<QString, QString> bound;
    for (int i = 0; i < own.size(); ++i) {
      const QString& pattern = own[i];
      if (pattern.startsWith(QLatin1Char(':')))
        bound.insert(pattern.mid(1), segs[pos + i]);
      else if (pattern != segs[pos + i])
        return false;
    }
    const int end = pos + int(own.size());
    // The route pointer leads into _routes, which must not change while levels are in use. A route
    // "/" uses up no segments, so its children start at the same position.
    Level level{&r, QLatin1Char('/') + segs.mid(0, end).join(QLatin1Char('/')), bound};
    chain.append(level);
    if (end == segs.size() && r.page) return true;
    for (const Route& child : r.children)
      if (walk(child, end)) return true;
    chain.removeLast();
    return false;
  };
  for (const Route& top : _routes) {
    chain.clear();
    if (walk(top, 0)) {
      params.clear();
      // Parents come first, so a child's parameter replaces a parent's of the same name.
      for (const Level& l : chain)
        params.insert(l.own);
      return chain;
    }
  }
  return std::nullopt;
}

void Router::_apply(const QString& location) {
  QMap<QString, QString> params;
  const std::optional<QList<Level>> chain = _match(pathOf(location), params);
  if (!chain) {
    _showError(location, pathOf(location));
    return;
  }
  const bool changed = location != _location;
  _location = location;
  _error.clear();
  // Keep the pages whose route and own parameters are unchanged; a new key builds a fresh page.
  int keep = 0;
  while (keep < _stack.size() && keep < chain->size() && _stack[keep].page &&
         _stack[keep].level.route == (*chain)[keep].route && _stack[keep].level.own == (*chain)[keep].own)
    ++keep;
  // From the top down, so removing one leaves the lower indices valid. deleteLater() lets a page
  // that navigated from its own handler finish that handler.
  for (int i = int(_stack.size()) - 1; i >= keep; --i) {
    if (_stack[i].page) {
      _stack[i].page->hide();
      _stack[i].page->deleteLater();
    }
    _stack.removeAt(i);
  }
  for (int i = 0; i < keep; ++i)
    _stack[i].level = (*chain)[i];
  const RouteMatch match{location, params};
  // Until this is cleared, go() just records its target; navigating at once would change _stack
  // under the loop.
  _applying = true;
  for (int i = keep; i < chain->size(); ++i) {
    QWidget* page = (*chain)[i].route->page(match);
    if (!page) page = new QWidget;
    page->setParent(this);
    _stack.append(Entry{(*chain)[i], page});
  }
  _applying = false;
  _showTop();
  if (changed) emit locationChanged(_location);
  // The slot is emptied before go() runs, so the nested navigation doesn't find the same request
  // again.
  if (_pending) go(*std::exchange(_pending, std::nullopt));
}

void Router::_showError(const QString& location, const QString& error) {
  const bool changed = location != _location;
  _location = location;
  _error = error;
  for (int i = int(_stack.size()) - 1; i >= 0; --i)
    if (_stack[i].page) {
      _stack[i].page->hide();
      _stack[i].page->deleteLater();
    }
  QWidget* page = _errorPage(error);
  page->setParent(this);
  // The empty Level has a null route, which no matched level has, so the next _apply() never keeps
  // the error page.
  _stack = {Entry{Level{}, page}};
  _showTop();
  if (changed) emit locationChanged(_location);
}

// No layout manages the pages: they are sized here and in resizeEvent(), hidden ones too, so an
// uncovered page already fits.
void Router::_showTop() {
  for (int i = 0; i < _stack.size(); ++i) {
    QWidget* page = _stack[i].page;
    if (!page) continue;
    page->setGeometry(rect());
    page->setAutoFillBackground(true);
    if (i + 1 == _stack.size()) {
      page->show();
      page->raise();
    } else {
      page->hide();  // alive underneath, as it was
    }
  }
}

void Router::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (const auto& e : _stack)
    if (e.page) e.page->setGeometry(rect());
}

// Either answer settles in one hop: signed out, "/chats" gives "/login", which then stays.
std::optional<QString> router::signInRedirect(bool booting, bool signedIn, const QString& location) {
  if (booting) return std::nullopt;
  const QString path = pathOf(location);
  if (!signedIn && path != QStringLiteral("/login")) return QStringLiteral("/login");
  if (signedIn && path == QStringLiteral("/login")) return QStringLiteral("/");
  return std::nullopt;
}
