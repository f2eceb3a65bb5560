/*
 * Draws random bytes, numbers and hexadecimal ids. The secure helpers all go through the virtual
 * fill, so another source has to supply just that method, while the seeded generator keeps its own
 * state and moves it on with each draw.
 */
#include "app/core/random.h"

#include <QRandomGenerator>

QByteArray SecureRandom::bytes(qsizetype n) {
  // The buffer starts uninitialized, so fill has to write all n bytes.
  QByteArray out(n, Qt::Uninitialized);
  fill(out.data(), n);
  return out;
}

quint64 SecureRandom::u64() {
  quint64 v = 0;
  fill(&v, sizeof v);
  return v;
}

QString SecureRandom::hex(qsizetype n) {
  return QString::fromLatin1(bytes(n).toHex());
}

bool isHexId(const QString& text, char16_t prefix) {
  if (text.size() != 34 || text.at(0) != prefix || text.at(1) != u'-') return false;
  for (qsizetype i = 2; i < 34; ++i) {
    const char16_t c = text.at(i).unicode();
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

void SystemSecureRandom::fill(void* out, qsizetype size) {
  auto* p = static_cast<unsigned char*>(out);
  auto* gen = QRandomGenerator::system();
  for (qsizetype i = 0; i < size; ++i)
    p[i] = static_cast<unsigned char>(gen->generate() & 0xff);
}

Rng Rng::seeded() {
  return Rng(QRandomGenerator::system()->generate64());
}

double Rng::uniform() {
  return std::uniform_real_distribution<double>(0.0, 1.0)(_gen);
}

double Rng::uniform(double lo, double hi) {
  return lo + (hi - lo) * uniform();
}

qint64 Rng::range(qint64 lo, qint64 hi) {
  // uniform_int_distribution requires lo <= hi; an empty or reversed span gives lo without
  // consuming a draw.
  if (hi <= lo) return lo;
  return std::uniform_int_distribution<qint64>(lo, hi)(_gen);
}
