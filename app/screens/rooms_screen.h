// The user's rooms, "/rooms": a placeholder page until the screen is built.
#pragma once

#include "app/screens/placeholder_page.h"
#include "app/screens/screen_context.h"

class RoomsScreen : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit RoomsScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
};
