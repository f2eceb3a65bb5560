// The overlay channel, the app's half: the host's answers read into small records. A reading either has a
// value, has none (no answer, or nothing usable), or names a protocol fault that the caller must raise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/value.h"

namespace overlay_protocol {

template <typename T>
struct Reading {
  std::optional<T> value;
  std::string fault;  // not empty: the answer or one of its fields had the wrong kind
};

struct WorkArea {
  int64_t x = 0, y = 0, w = 0, h = 0;
  int64_t dpi = 0;
  double scale = 1.0;

  // "1920x1040 @(0,0) dpi=144 배율=1.50"
  std::string text() const;
};

struct OverlayResult {
  bool ok = false;
  std::string how = "없음";  // the no-answer value
  std::optional<WorkArea> workArea;
};

struct CursorPos {
  double x = 0.0, y = 0.0;
  bool inside = false;
  bool ok = true;
  int64_t err = 0;
};

struct Region {
  int64_t x = 0, y = 0, w = 0, h = 0;
};

// Each takes the answer's value, null standing for no answer at all.

// Nothing unless a map; x, y, w, h, dpi numbers (a real truncated) or absent, scale a number or absent.
Reading<WorkArea> readWorkArea(const engine::Value& v);
// No answer gives the no-answer result; a map gives ok (exactly true), how ("?" when absent or null) and
// the work area; anything else is a fault.
Reading<OverlayResult> readOverlayResult(const engine::Value& answer);
// setClickThrough, setFocusable, isRemote: a flag, nothing, or a fault.
Reading<bool> readFlagAnswer(const engine::Value& answer);
// getCursor: a map read with its defaults (ok true unless exactly false, inside only when exactly true).
Reading<CursorPos> readCursorPos(const engine::Value& answer);
// pickRegion: a map's x, y, w, h truncated to integers (absent reads 0), kept only when w and h are above 0.
Reading<Region> readRegion(const engine::Value& answer);
// captureRegion: a byte list as it came, a list of integers as their low bytes, anything else nothing.
std::optional<engine::Bytes> readCapture(const engine::Value& answer);

}  // namespace overlay_protocol
