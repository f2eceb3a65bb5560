/*
 * Builds the production Runtime once, its references bound to function-local statics declared
 * before it.
 */
#include "app/core/runtime.h"

Runtime& Runtime::system() {
  static SystemClock clock;
  static QtTimers timers;
  static Rng rng = Rng::seeded();
  static SystemSecureRandom secure;
  static Runtime runtime{clock, timers, rng, secure};
  return runtime;
}
