// The user's character, "/character": a placeholder page until the screen is built.
#pragma once

#include "app/screens/placeholder_page.h"
#include "app/screens/screen_context.h"

class CharacterScreen : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit CharacterScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
};
