// The home page "/": a placeholder until the home screen is built. It shows a spinner while the session's
// first automatic login runs, then who is signed in, the ways to the pages over it, and signing out.
#pragma once

#include <QWidget>

#include "app/screens/screen_context.h"

class PaperButton;
class PaperPage;
class QLabel;
class QStackedLayout;

class HomeScreen : public QWidget {
  Q_OBJECT
 public:
  explicit HomeScreen(const ScreenContext& ctx, QWidget* parent = nullptr);

  // The spinner of the first automatic login shows (else the page).
  bool waiting() const;
  QString greeting() const;

 private:
  void _refresh();

  ScreenContext _ctx;
  QStackedLayout* _stack;
  QWidget* _waiting;
  PaperPage* _page;
  QLabel* _greeting;
  PaperButton* _logout;
};
