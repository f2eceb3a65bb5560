// Where the uninstaller window puts its parts: header, question page, progress page, hit tests.
#pragma once

#include <cstdint>
#include <vector>

struct UiRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

inline bool operator==(const UiRect& a, const UiRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Edges included.
inline bool rectContains(const UiRect& r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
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
  UiRect band, line, mark, markDot, title, subtitle, version;
};
HeaderLayout headerLayout(int width, int height);

struct CheckLayout {
  UiRect box, tick, label, hit;
};

struct QuestionLayout {
  UiRect status, detail;
  std::vector<CheckLayout> checks;
  UiRect ok, cancel;
};
QuestionLayout questionLayout(int width, int height, int checkCount);

struct ProgressLayout {
  UiRect status, track, fill, detail, close, percent;
  bool showsFill = false;
};
ProgressLayout progressLayout(int width, int height, int percent);
