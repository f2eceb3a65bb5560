#include "app/screens/settings_screen.h"

SettingsScreen::SettingsScreen(const ScreenContext&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("설정"), parent) {}
