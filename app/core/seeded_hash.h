// The one hash for tables keyed by what comes from outside (texts, user ids): SipHash-2-4 under a key
// drawn once per process, so that a sender who cannot know the key cannot choose keys that share a bucket.
#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringView>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace seeded_hash {

struct SipKey {
  std::uint64_t k0 = 0, k1 = 0;
};

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// SipHash-2-4 of bytes under key.
inline std::uint64_t sipHash(const SipKey& key, std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
  auto round = [&] {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  };
  auto compress = [&](std::uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  };
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  for (const char* end = p + (n & ~std::size_t(7)); p != end; p += 8)
    compress(load64(p));
  std::uint64_t last = std::uint64_t(n) << 56;
  for (std::size_t i = 0; i < (n & 7); ++i)
    last |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
  compress(last);
  v2 ^= 0xff;
  for (int i = 0; i < 4; ++i)
    round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Drawn once per process from the system's secure source.
inline SipKey processKey() {
  static const SipKey key = [] {
    QRandomGenerator* source = QRandomGenerator::system();
    return SipKey{source->generate64(), source->generate64()};
  }();
  return key;
}

// The Hash of std::unordered_map and std::unordered_set for keys from outside: texts (QString,
// QStringView, std::string_view) and integer ids. Each table's hasher holds the process's key.
struct Hash {
  SipKey key = processKey();

  std::size_t operator()(std::string_view bytes) const { return std::size_t(sipHash(key, bytes)); }
  std::size_t operator()(QStringView text) const {
    return (*this)(
        std::string_view(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * 2));
  }
  std::size_t operator()(const QString& text) const { return (*this)(QStringView(text)); }
  template <std::integral Id>
  std::size_t operator()(Id id) const {
    // Widened first, so that an id hashes alike whatever integer type holds it.
    const std::uint64_t wide = std::uint64_t(std::int64_t(id));
    char bytes[8];
    std::memcpy(bytes, &wide, 8);
    return (*this)(std::string_view(bytes, 8));
  }
};

}  // namespace seeded_hash
