// What makes the app read each answer of the worst shapes: the session's own call where it has one, else
// the API client's, as a screen would make it.
#pragma once

#include <QCoroFuture>
#include <QCoroTask>

#include "app/core/api.h"
#include "app/state/session.h"
#include "tests/support/worst_shapes.h"

namespace worst_shapes {

// Ends when the answer has been read; a refusal is one of the outcomes and ends it quietly.
inline QCoro::Task<> ask(Session& s, Ask what, Cast cast) {
  try {
    switch (what) {
      case Ask::signIn:
        co_await s.login(QStringLiteral("mina"), QStringLiteral("pw"), false);
        break;
      case Ask::me:
        co_await s.reloadMe();
        break;
      case Ask::rooms:
        co_await s.refreshRooms(true);
        break;
      case Ask::friends:
        co_await s.refreshFriends(true);
        break;
      case Ask::notices:
        co_await s.loadNotices();
        break;
      case Ask::sync:
        // The history is fetched at each sign-in.
        co_await s.login(QStringLiteral("mina"), QStringLiteral("pw"), false);
        break;
      case Ask::library:
        (void)co_await s.library();
        break;
      case Ask::gallery:
        (void)co_await s.api().gallery();
        break;
      case Ask::blocks:
        (void)co_await s.api().blocks();
        break;
      case Ask::draws:
        (void)co_await s.api().draws();
        break;
      case Ask::strokes:
        (void)co_await s.api().myStrokes();
        break;
      case Ask::ice:
        (void)co_await s.api().iceServers();
        break;
      case Ask::characterPng: {
        // A version of its own each time: the pictures of a version are fetched once.
        static qint64 version = 1'000;
        (void)co_await s.charPng(cast.friend_, ++version);
        break;
      }
      case Ask::itemImage:
        (void)co_await s.api().itemImage(QString::fromStdString(itemId(1)));
        break;
      case Ask::drawImage:
        (void)co_await s.api().drawImage(QStringLiteral("d0"));
        break;
    }
  } catch (...) {
  }
}

}  // namespace worst_shapes
