// Settings, "/settings": a placeholder page until the screen is built.
#pragma once

#include "app/screens/placeholder_page.h"
#include "app/screens/screen_context.h"

class SettingsScreen : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit SettingsScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
};
