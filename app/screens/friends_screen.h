// Friends, requests and blocks, "/friends": a placeholder page until the screen is built.
#pragma once

#include "app/screens/placeholder_page.h"
#include "app/screens/screen_context.h"

class FriendsScreen : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit FriendsScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
};
