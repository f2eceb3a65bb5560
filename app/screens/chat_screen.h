// One conversation, "/chats/:key": a placeholder page until the screen is built.
#pragma once

#include "app/screens/placeholder_page.h"
#include "app/screens/screen_context.h"

class ChatScreen : public PlaceholderPage {
  Q_OBJECT
 public:
  ChatScreen(const ScreenContext& ctx, const QString& key, QWidget* parent = nullptr);
  QString key() const { return _key; }

 private:
  QString _key;
};
