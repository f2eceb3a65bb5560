// Injected randomness: a secure source for ids and secrets, a seeded one for jitter and the scene.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <random>

class SecureRandom {
 public:
  virtual ~SecureRandom() = default;
  virtual void fill(void* out, qsizetype size) = 0;

  QByteArray bytes(qsizetype n);
  quint64 u64();
  // n random bytes as lower-case hexadecimal (2n characters).
  QString hex(qsizetype n);
};

// The form of item and chat ids, "i-" or "c-" and hex(16): the prefix letter, "-" and 32 lower-case
// hexadecimal digits.
bool isHexId(const QString& text, char16_t prefix);

// The operating system's source.
class SystemSecureRandom final : public SecureRandom {
 public:
  void fill(void* out, qsizetype size) override;
};

// An ordinary seeded generator; the same seed gives the same sequence.
class Rng {
 public:
  explicit Rng(quint64 seed) : _gen(seed) {}
  // A seed from the system source, for production.
  static Rng seeded();

  double uniform();                      // [0, 1)
  double uniform(double lo, double hi);  // [lo, hi)
  qint64 range(qint64 lo, qint64 hi);    // [lo, hi], inclusive
  bool chance(double p) { return uniform() < p; }

 private:
  std::mt19937_64 _gen;
};
