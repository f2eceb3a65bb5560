// The router: locations matched against nested routes with ":name" parameters, child pages stacked over
// their live parents, a redirect re-run on every navigation and on every change of what it follows, and
// an error page for a location without a route.
#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/changes.h"

struct RouteMatch {
  QString location;               // the whole location, "/chats/d5"
  QMap<QString, QString> params;  // its path parameters, "key" → "d5"

  QString param(const QString& name) const { return params.value(name); }
};

struct Route {
  // A top route gives its full path ("/", "/login"); a child its own segments ("chats", ":key").
  QString path;
  std::function<QWidget*(const RouteMatch&)> page;
  QList<Route> children;
};

// Given the matched location, where to go instead; none (or the same location) stays.
using Redirect = std::function<std::optional<QString>(const QString& location)>;

class Router : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxRedirects = 8;

  explicit Router(QList<Route> routes, QWidget* parent = nullptr);

  void setRedirect(Redirect redirect);
  // The page for a location without a route; by default the centred "페이지 없음: " and the error.
  void setErrorPage(std::function<QWidget*(const QString& error)> page);
  // Re-runs the redirect on every change.
  void refreshOn(const Changes& changes);

  // Replaces the location (after the redirect); the pages of the new location's parents that are already
  // shown stay as they are.
  void go(const QString& location);
  // Re-runs the redirect on the current location.
  void refresh();
  // A parent page lies under the top one.
  bool canPop() const { return _stack.size() > 1; }
  // Goes to the parent's location; nothing at the bottom.
  void pop();

  QString location() const { return _location; }
  // The shown pages, the bottom one first; only the last one is visible.
  QList<QWidget*> pages() const;
  QWidget* top() const;
  // The routing error shown now, "" when a route matched.
  QString error() const { return _error; }

  static Router* of(const QWidget* w);

 signals:
  void locationChanged(const QString& location);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Level {
    const Route* route = nullptr;
    QString prefix;              // the location this level ends at, "/chats"
    QMap<QString, QString> own;  // the parameters of this level's own segments
  };
  struct Entry {
    Level level;
    QPointer<QWidget> page;
  };
  std::optional<QList<Level>> _match(const QString& path, QMap<QString, QString>& params) const;
  void _apply(const QString& location);
  void _showError(const QString& location, const QString& error);
  void _showTop();

  QList<Route> _routes;
  Redirect _redirect;
  std::function<QWidget*(const QString&)> _errorPage;
  QList<Entry> _stack;
  QString _location, _error;
  bool _applying = false;
  std::optional<QString> _pending;
};

namespace router {

// The sign-in redirect: nobody moves while booting; a signed-out user goes to "/login"; a signed-in user
// on "/login" goes to "/".
std::optional<QString> signInRedirect(bool booting, bool signedIn, const QString& location);

}  // namespace router
