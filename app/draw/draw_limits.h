// The drawing's caps, kept by the editor and by the readers of records and drafts.
#pragma once

struct DrawLimits {
  static constexpr int kMaxLayers = 5;
  static constexpr int kMaxStrokePoints = 4000;

  // The fill ratio is the largest of these shares; a stroke may start while it is at most 1.
  static constexpr double kCapPoints = 60000;
  static constexpr double kCapStrokes = 4000;
  static constexpr double kCapRecordBytes = 524288;  // the server record, compact UTF-8
  static constexpr double kCapWork = 300000000;      // render::strokeWork summed

  // What a record or draft read from outside may hold, as a multiple of the caps above: a stroke
  // started just under the cap runs on past it (up to 4000 points), so the editor's own drawings
  // end a little over; anything further was not made here and is refused before it is drawn.
  static constexpr double kReadSlack = 1.25;
};
