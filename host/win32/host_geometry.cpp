/*
 * Does the integer arithmetic for the main window, captures and the region picker, without any
 * state; right and bottom are outer edges, so a width is right minus left.
 */
#include "host/win32/host_geometry.h"

#include <algorithm>

int32_t scaleToDpi(int32_t logical, uint32_t dpi) {
  const double scale = dpi / 96.0;
  return static_cast<int32_t>(logical * scale);
}

IntRect mainWindowRect(uint32_t dpi) {
  // At 144 DPI the scale is 1.5: origin 120, 40 becomes 180, 60 and size 480 by 760 becomes 720 by
  // 1140, so the rectangle is 180, 60, 900, 1200.
  const int32_t x = scaleToDpi(kWindowOrigin.x, dpi), y = scaleToDpi(kWindowOrigin.y, dpi);
  return {x, y, x + scaleToDpi(kWindowSize.width, dpi), y + scaleToDpi(kWindowSize.height, dpi)};
}

IntSize minTrackSize(uint32_t dpi) {
  return {static_cast<int32_t>(static_cast<int64_t>(kWindowMinSize.width) * dpi / 96),
          static_cast<int32_t>(static_cast<int64_t>(kWindowMinSize.height) * dpi / 96)};
}

IntSize captureOutputSize(int32_t width, int32_t height, int32_t maxW) {
  if (maxW > 0 && maxW < width) {
    // 1920 by 1080 with maxW 720 gives height 405; 2000 by 1 would truncate to 0, hence the
    // minimum of 1.
    int64_t h = static_cast<int64_t>(maxW) * height / width;
    return {maxW, static_cast<int32_t>(std::max<int64_t>(h, 1))};
  }
  return {width, height};
}

float jpegQuality(int32_t quality) {
  float q = static_cast<float>(quality) / 100.0f;
  return std::clamp(q, 0.3f, 0.95f);
}

int32_t packedRowStride(int32_t width) {
  // Width 5 needs 15 bytes, and (15 + 3) / 4 * 4 gives 16; width 4 stays at 12.
  return static_cast<int32_t>((3 * static_cast<int64_t>(width) + 3) / 4 * 4);
}

IntRect orderedRect(IntPoint a, IntPoint b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool selectionAccepted(const IntRect& s) {
  return static_cast<int64_t>(s.right) - s.left >= kPickMinWidth &&
         static_cast<int64_t>(s.bottom) - s.top >= kPickMinHeight;
}

IntPoint sizeLabelOrigin(const IntRect& s) {
  const int32_t above = s.top - 22;
  // With top 100 the label starts at 78; with top 10 it would start at -12, so it goes below the
  // selection.
  return {s.left + 6, above < 0 ? s.bottom + 4 : above};
}

IntRect selectionRepaintRect(const IntRect& before, const IntRect& after, IntPoint origin) {
  IntRect u{std::min(before.left, after.left), std::min(before.top, after.top),
            std::max(before.right, after.right), std::max(before.bottom, after.bottom)};
  // The margins take in the size label, which lies outside the selection.
  return {u.left - origin.x - 8, u.top - origin.y - 40, u.right - origin.x + 8, u.bottom - origin.y + 40};
}
