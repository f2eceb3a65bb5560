#include "app/screens/friends_screen.h"

FriendsScreen::FriendsScreen(const ScreenContext&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("친구"), parent) {}
