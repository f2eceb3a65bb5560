#include "app/overlay/desktop_overlay_screen.h"

DesktopOverlayScreen::DesktopOverlayScreen(const ScreenContext&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("바탕화면 모드"), parent) {}
