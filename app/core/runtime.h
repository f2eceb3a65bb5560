// The injected sources of time and randomness that long-lived objects take.
#pragma once

#include "app/core/clock.h"
#include "app/core/random.h"

struct Runtime {
  Clock& clock;
  Timers& timers;
  Rng& rng;              // jitter and the scene's choices
  SecureRandom& secure;  // ids and secrets

  // The production sources, created on first use on the UI thread.
  static Runtime& system();
};
