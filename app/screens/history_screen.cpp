#include "app/screens/history_screen.h"

HistoryScreen::HistoryScreen(const ScreenContext&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("주고받은 것"), parent) {}
