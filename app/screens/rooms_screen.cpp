#include "app/screens/rooms_screen.h"

RoomsScreen::RoomsScreen(const ScreenContext&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("방"), parent) {}
