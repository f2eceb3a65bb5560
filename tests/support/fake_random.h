// A secure-random stand-in that repeats itself for a given seed.
#pragma once

#include <random>

#include "app/core/random.h"

class FakeSecureRandom final : public SecureRandom {
 public:
  explicit FakeSecureRandom(quint64 seed = 1) : _gen(seed) {}
  void fill(void* out, qsizetype size) override {
    auto* p = static_cast<unsigned char*>(out);
    for (qsizetype i = 0; i < size; ++i)
      p[i] = static_cast<unsigned char>(_gen() & 0xff);
  }

 private:
  std::mt19937_64 _gen;
};
