// Fake time and seeded randomness bundled the way production code takes them.
#pragma once

#include "app/core/runtime.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_random.h"

struct FakeRuntime {
  explicit FakeRuntime(quint64 seed = 42) : rng(seed), secure(seed) {}

  FakeClock clock;
  Rng rng;
  FakeSecureRandom secure;
  Runtime runtime{clock, clock, rng, secure};
};
