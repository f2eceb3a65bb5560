// Sizes and rectangles the host computes without asking the system: the main window at a DPI, the output
// of a capture, the region picker's selection.
#pragma once

#include <cstdint>

struct IntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  friend bool operator==(const IntRect& a, const IntRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

struct IntPoint {
  int32_t x = 0, y = 0;
};

struct IntSize {
  int32_t width = 0, height = 0;
  friend bool operator==(const IntSize& a, const IntSize& b) {
    return a.width == b.width && a.height == b.height;
  }
};

// The main window in logical pixels (96 DPI units).
inline constexpr IntPoint kWindowOrigin = {120, 40};
inline constexpr IntSize kWindowSize = {480, 760};
inline constexpr IntSize kWindowMinSize = {480, 640};

// A length in logical pixels at the DPI, truncated.
int32_t scaleToDpi(int32_t logical, uint32_t dpi);

// Where the main window is created: origin and outer size scaled to the DPI.
IntRect mainWindowRect(uint32_t dpi);
IntSize minTrackSize(uint32_t dpi);

// The picture a capture makes of a width × height rectangle: scaled down to maxW when maxW is above 0 and
// below the width (height in proportion, truncated, at least 1); else the full size.
IntSize captureOutputSize(int32_t width, int32_t height, int32_t maxW);
// The encoder's quality for a quality in per cent: quality / 100, kept within 0.3 and 0.95.
float jpegQuality(int32_t quality);
// Bytes per row of packed 24-bit pixels, padded to a multiple of 4.
int32_t packedRowStride(int32_t width);

// The region picker: the selection between two points, whether it is large enough, where its size label
// goes, and what to repaint when it moves (window coordinates).
inline constexpr int32_t kPickMinWidth = 40;
inline constexpr int32_t kPickMinHeight = 30;
IntRect orderedRect(IntPoint a, IntPoint b);
bool selectionAccepted(const IntRect& selection);
IntPoint sizeLabelOrigin(const IntRect& selectionInWindow);
IntRect selectionRepaintRect(const IntRect& before, const IntRect& after, IntPoint screenOrigin);
