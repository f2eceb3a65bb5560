// The page of "/desktop", desktop mode's strip over the floor: a placeholder until desktop mode is built.
#pragma once

#include "app/screens/placeholder_page.h"
#include "app/screens/screen_context.h"

class DesktopOverlayScreen : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit DesktopOverlayScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
};
