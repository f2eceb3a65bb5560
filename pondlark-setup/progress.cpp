/*
 * Does the progress arithmetic. At width 500, 1 percent ends the fill at 36 and is not drawn; 2
 * percent ends at 40 and is.
 */
#include "pondlark-setup/progress.h"

int progressPercent(int step, int total, Ending ending) {
  if (ending == Ending::complete) return 100;
  if (total <= 0) return 0;
  return static_cast<int>(static_cast<long long>(step) * 100 / total);
}

int progressFillRight(int width, int percent) {
  int m = static_cast<int>(static_cast<double>(width - 64) * percent / 100.0) + 32;
  return m > width - 32 ? width - 32 : m;
}

bool showsFill(int width, int percent) {
  return percent > 0 && progressFillRight(width, percent) > 38;
}
