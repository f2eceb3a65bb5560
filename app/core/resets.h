// The process-wide holders the app keeps (the drawing documents, the preferences, the log, desktop
// mode's slots, the floor view's frame-rate cap) each return to their first state through one reset.
#pragma once

namespace resets {

// Registers a holder's reset; its own source file calls this once, at static initialisation, so that a
// program that links the holder also links its reset.
bool add(void (*reset)());

// Runs every registered reset, in the order they were added. The test fixture calls it after each test,
// so that no test sees what an earlier one left behind.
void runAll();

}  // namespace resets
