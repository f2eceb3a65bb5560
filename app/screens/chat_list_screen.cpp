#include "app/screens/chat_list_screen.h"

ChatListScreen::ChatListScreen(const ScreenContext&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("채팅"), parent) {}
