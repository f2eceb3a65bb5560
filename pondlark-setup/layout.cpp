/*
 * Computes the window's rectangles from its width and height alone, keeping no state. Parts at the
 * right or bottom are measured back from w and h, the rest from fixed offsets.
 */
#include "pondlark-setup/layout.h"

#include "pondlark-setup/progress.h"

WindowPlace windowPlace(int screenWidth, int screenHeight) {
  // On a 1920 by 1080 screen this gives (710, 405).
  return {(screenWidth - kWindowWidth) / 2, (screenHeight - kWindowHeight) / 2};
}

HeaderLayout headerLayout(int w, int h) {
  HeaderLayout l;
  l.band = {0, 0, w, kHeaderHeight};
  l.line = {0, kHeaderHeight, w, kHeaderHeight + 3};
  l.mark = {26, 22, 66, 62};
  l.markDot = {38, 34, 54, 50};
  l.title = {84, 18, w - 30, 50};
  l.subtitle = {84, 50, w - 30, 70};
  l.version = {32, h - 34, w / 2, h - 12};
  return l;
}

QuestionLayout questionLayout(int w, int h, int checkCount) {
  QuestionLayout l;
  l.status = {32, 100, w - 32, 124};
  l.detail = {32, 128, w - 32, 168};
  for (int k = 0; k < checkCount; ++k) {
    int y = 174 + 24 * k;
    CheckLayout c;
    c.box = {32, y, 48, y + 16};
    c.tick = {36, y + 4, 44, y + 12};
    c.label = {56, y - 2, w - 32, y + 18};
    // Ends 20 short of Cancel's left edge at w - 212. With h = 270 a third row (y = 222) reaches
    // down to 240, past the buttons' top at 230, yet its clicks stay apart from theirs.
    c.hit = {32, y - 2, w - 232, y + 18};
    l.checks.push_back(c);
  }
  l.ok = {w - 128, h - 40, w - 32, h - 12};
  l.cancel = {w - 212, h - 40, w - 140, h - 12};
  return l;
}

ProgressLayout progressLayout(int w, int h, int percent) {
  ProgressLayout l;
  l.status = {32, 102, w - 32, 126};
  l.track = {32, 136, w - 32, 147};
  l.fill = {32, 136, progressFillRight(w, percent), 147};
  l.showsFill = showsFill(w, percent);
  // Down to the close button, so that a long path wraps to five lines instead of being cut.
  l.detail = {32, 154, w - 32, h - 44};
  l.close = {w - 120, h - 40, w - 32, h - 12};
  l.percent = {w / 2, h - 34, w - 32, h - 12};
  return l;
}
