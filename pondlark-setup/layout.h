// Where the uninstaller window puts its parts: header, question page, progress page, hit tests.
#pragma once

#include <cstdint>
#include <vector>

struct uiRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

inline bool operator==(const uiRect& a, const uiRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Edges included.
inline bool rectContains(const uiRect& r, int x, int y) {
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

inline constexpr int kWindowWidth = 500;
inline constexpr int kWindowHeight = 270;
inline constexpr int kWindowCorner = 16;
inline constexpr int kHeaderHeight = 84;

struct WindowPlace {
  int x = 0;
  int y = 0;
};

// Centred on a screen of the given size.
WindowPlace windowPlace(int screenWidth, int screenHeight);

// The header drags the window: a pointer less than kHeaderHeight below the window's top edge.
inline bool inDragBand(int screenY, int windowTop) {
  return screenY - windowTop < kHeaderHeight;
}

struct HeaderLayout {
  uiRect band, line, mark, markDot, title, subtitle, version;
};
HeaderLayout headerLayout(int width, int height);

struct CheckLayout {
  uiRect box, tick, label, hit;
};

struct QuestionLayout {
  uiRect status, detail;
  std::vector<CheckLayout> checks;
  uiRect ok, cancel;
};
QuestionLayout questionLayout(int width, int height, int checkCount);

struct ProgressLayout {
  uiRect status, track, fill, detail, close, percent;
  bool showsFill = false;
};
ProgressLayout progressLayout(int width, int height, int percent);
