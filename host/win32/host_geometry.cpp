#include "host/win32/host_geometry.h"

#include <algorithm>

int32_t ScaleToDpi(int32_t logical, uint32_t dpi) {
  const double scale = dpi / 96.0;
  return static_cast<int32_t>(logical * scale);
}

IntRect MainWindowRect(uint32_t dpi) {
  const int32_t x = ScaleToDpi(kWindowOrigin.x, dpi), y = ScaleToDpi(kWindowOrigin.y, dpi);
  return {x, y, x + ScaleToDpi(kWindowSize.width, dpi), y + ScaleToDpi(kWindowSize.height, dpi)};
}

IntSize MinTrackSize(uint32_t dpi) {
  return {static_cast<int32_t>(static_cast<int64_t>(kWindowMinSize.width) * dpi / 96),
          static_cast<int32_t>(static_cast<int64_t>(kWindowMinSize.height) * dpi / 96)};
}

IntSize CaptureOutputSize(int32_t width, int32_t height, int32_t maxW) {
  if (maxW > 0 && maxW < width) {
    int64_t h = static_cast<int64_t>(maxW) * height / width;
    return {maxW, static_cast<int32_t>(std::max<int64_t>(h, 1))};
  }
  return {width, height};
}

float JpegQuality(int32_t quality) {
  float q = static_cast<float>(quality) / 100.0f;
  return std::clamp(q, 0.3f, 0.95f);
}

int32_t PackedRowStride(int32_t width) {
  return static_cast<int32_t>((3 * static_cast<int64_t>(width) + 3) / 4 * 4);
}

IntRect OrderedRect(IntPoint a, IntPoint b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool SelectionAccepted(const IntRect& s) {
  return static_cast<int64_t>(s.right) - s.left >= kPickMinWidth &&
         static_cast<int64_t>(s.bottom) - s.top >= kPickMinHeight;
}

IntPoint SizeLabelOrigin(const IntRect& s) {
  const int32_t above = s.top - 22;
  return {s.left + 6, above < 0 ? s.bottom + 4 : above};
}

IntRect SelectionRepaintRect(const IntRect& before, const IntRect& after, IntPoint origin) {
  IntRect u{std::min(before.left, after.left), std::min(before.top, after.top),
            std::max(before.right, after.right), std::max(before.bottom, after.bottom)};
  return {u.left - origin.x - 8, u.top - origin.y - 40, u.right - origin.x + 8, u.bottom - origin.y + 40};
}
