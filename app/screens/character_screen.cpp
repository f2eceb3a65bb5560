#include "app/screens/character_screen.h"

CharacterScreen::CharacterScreen(const ScreenContext&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("내 캐릭터"), parent) {}
