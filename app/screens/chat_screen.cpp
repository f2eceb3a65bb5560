#include "app/screens/chat_screen.h"

ChatScreen::ChatScreen(const ScreenContext&, const QString& key, QWidget* parent)
    : PlaceholderPage(key, parent), _key(key) {}
