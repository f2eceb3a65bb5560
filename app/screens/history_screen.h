// What was sent and received, "/history": a placeholder page until the screen is built.
#pragma once

#include "app/screens/placeholder_page.h"
#include "app/screens/screen_context.h"

class HistoryScreen : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit HistoryScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
};
