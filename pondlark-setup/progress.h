// Progress steps of the removal and how the window turns them into a percentage and a bar.
#pragma once

// Steps: 0 closing the app, 1 registry, 2 shortcuts, i + 4 for file i, N + 3 records, N + 4 finishing.
inline int progressTotal(int fileCount) {
  return fileCount + 5;
}
inline int fileStep(int fileIndex) {
  return fileIndex + 4;
}
inline int recordsStep(int fileCount) {
  return fileCount + 3;
}
inline int finishStep(int fileCount) {
  return fileCount + 4;
}

// Files get a status line every fifth file and for the last one.
inline bool showsFileStatus(int fileIndex, int fileCount) {
  return fileIndex % 5 == 0 || fileIndex + 1 == fileCount;
}

// How the final page ends: still running, everything asked for removed, something left (the folder or a
// record, the user told what and where), or stopped by a failure.
enum class Ending { running, complete, partial, failed };

// step * 100 / total in integers, 0 without a total, 100 once complete. Something left or a failure
// keeps the step reached.
int progressPercent(int step, int total, Ending ending);

// Right edge of the bar's fill in a window of the given width; the fill is drawn only when showsFill.
int progressFillRight(int width, int percent);
bool showsFill(int width, int percent);
