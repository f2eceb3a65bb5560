// The conversation list of "/chats": a placeholder page until the screen is built.
#pragma once

#include "app/screens/placeholder_page.h"
#include "app/screens/screen_context.h"

class ChatListScreen : public PlaceholderPage {
  Q_OBJECT
 public:
  explicit ChatListScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
};
