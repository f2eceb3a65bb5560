// The JSON reader's index of a large object's keys, and the keyed hash it uses; apart from the reader
// so that tests can hand the index a hash of their own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace json_keys {

struct SipKey {
  std::uint64_t k0 = 0, k1 = 0;
};

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// SipHash-2-4: a sender who does not know the key cannot make texts that share a value.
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
SipKey processKey();

struct ProcessHash {
  SipKey key = processKey();
  std::uint64_t operator()(std::string_view text) const { return sipHash(key, text); }
};

// An object's keys by their place in it, read through keys(place). The hash only sorts keys into
// buckets; two keys are the same only when their texts are, so keys that share a hash stay apart (and
// merely cost more).
template <class Keys, class Hash = ProcessHash>
class KeyIndex {
 public:
  // Notes the places below count.
  KeyIndex(Keys keys, std::size_t count, Hash hash = Hash())
      : _keys(std::move(keys)), _hash(std::move(hash)), _set(count * 2, HashAt{this}, SameAt{this}) {
    for (std::size_t i = 0; i < count; ++i)
      _set.insert(i);
  }
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  // The place of the earlier key equal to the one at place last; when there is none, last, now noted.
  std::size_t add(std::size_t last) { return *_set.insert(last).first; }

 private:
  struct HashAt {
    const KeyIndex* index;
    std::size_t operator()(std::size_t i) const { return std::size_t(index->_hash(index->_keys(i))); }
  };
  struct SameAt {
    const KeyIndex* index;
    bool operator()(std::size_t a, std::size_t b) const { return index->_keys(a) == index->_keys(b); }
  };

  Keys _keys;
  Hash _hash;
  std::unordered_set<std::size_t, HashAt, SameAt> _set;
};

}  // namespace json_keys
