// The one hash for tables keyed from outside: SipHash under the process's key, so that keys aimed at one
// bucket of an ordinary hash spread over a table's buckets.
#include <gtest/gtest.h>

#include <QHashFunctions>
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "app/core/seeded_hash.h"

namespace {

// SipHash-2-4 against the reference vectors: key 00 01 .. 0f, message 00 01 .. of each length.
TEST(SeededHash, IsSipHashUnderAKeyDrawnOncePerProcess) {
  const std::uint64_t vectors[64] = {
      0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d, 0xcf2794e0277187b7,
      0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137, 0x93f5f5799a932462, 0x9e0082df0ba9e4b0,
      0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7, 0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee,
      0xa129ca6149be45e5, 0x3f2acc7f57c29bdb, 0x699ae9f52cbe4794, 0x4bc1b3f0968dd39c, 0xbb6dc91da77961bd,
      0xbed65cf21aa2ee98, 0xd0f2cbb02e3b67c7, 0x93536795e3a33e88, 0xa80c038ccd5ccec8, 0xb8ad50c6f649af94,
      0xbce192de8a85b8ea, 0x17d835b85bbb15f3, 0x2f2e6163076bcfad, 0xde4daaaca71dc9a5, 0xa6a2506687956571,
      0xad87a3535c49ef28, 0x32d892fad841c342, 0x7127512f72f27cce, 0xa7f32346f95978e3, 0x12e0b01abb051238,
      0x15e034d40fa197ae, 0x314dffbe0815a3b4, 0x027990f029623981, 0xcadcd4e59ef40c4d, 0x9abfd8766a33735c,
      0x0e3ea96b5304a7d0, 0xad0c42d6fc585992, 0x187306c89bc215a9, 0xd4a60abcf3792b95, 0xf935451de4f21df2,
      0xa9538f0419755787, 0xdb9acddff56ca510, 0xd06c98cd5c0975eb, 0xe612a3cb9ecba951, 0xc766e62cfcadaf96,
      0xee64435a9752fe72, 0xa192d576b245165a, 0x0a8787bf8ecb74b2, 0x81b3e73d20b49b6f, 0x7fa8220ba3b2ecea,
      0x245731c13ca42499, 0xb78dbfaf3a8d83bd, 0xea1ad565322a1a0b, 0x60e61c23a3795013, 0x6606d7e446282b93,
      0x6ca4ecb15c5f91e1, 0x9f626da15c9625f3, 0xe51b38608ef25f57, 0x958a324ceb064572,
  };
  const seeded_hash::SipKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
  char message[64];
  for (int i = 0; i < 64; ++i)
    message[i] = char(i);
  for (int n = 0; n < 64; ++n)
    EXPECT_EQ(seeded_hash::sipHash(key, std::string_view(message, std::size_t(n))), vectors[n]) << n;

  // The process's own key is drawn, not left at zero, and stays one for the process.
  const seeded_hash::SipKey mine = seeded_hash::processKey();
  EXPECT_TRUE(mine.k0 != 0 || mine.k1 != 0);
  EXPECT_EQ(seeded_hash::processKey().k0, mine.k0);
  EXPECT_EQ(seeded_hash::processKey().k1, mine.k1);
}

// A table made for n keys, then n keys each aimed at its first bucket under the hash a sender can compute
// (Qt's constant-seeded one for texts, the identity for ids); the largest bucket under each hash.
template <class Key, class Aimed>
std::pair<std::size_t, std::size_t> largestBuckets(std::size_t n,
                                                   const std::function<Key(std::size_t)>& candidate) {
  std::unordered_map<Key, int, Aimed> ordinary;
  std::unordered_map<Key, int, seeded_hash::Hash> seeded;
  ordinary.reserve(n);
  seeded.reserve(n);
  const std::size_t buckets = ordinary.bucket_count();
  const Aimed aimed;
  for (std::size_t i = 0; ordinary.size() < n; ++i) {
    const Key k = candidate(i);
    if (aimed(k) % buckets != 0) continue;
    ordinary.emplace(k, 0);
    seeded.emplace(k, 0);
  }
  EXPECT_EQ(ordinary.bucket_count(), buckets) << "the keys were aimed at the table's own buckets";
  std::size_t worstOrdinary = 0, worstSeeded = 0;
  for (const auto& [k, v] : ordinary) {
    worstOrdinary = std::max(worstOrdinary, ordinary.bucket_size(ordinary.bucket(k)));
    worstSeeded = std::max(worstSeeded, seeded.bucket_size(seeded.bucket(k)));
  }
  return {worstOrdinary, worstSeeded};
}

TEST(SeededHash, KeysAimedAtOneBucketSpreadOverTheTable) {
  const std::size_t n = 300;
  const auto [textsOrdinary, textsSeeded] = largestBuckets<QString, std::hash<QString>>(
      n, [](std::size_t i) { return QStringLiteral("user%1").arg(i); });
  EXPECT_EQ(textsOrdinary, n) << "all in one bucket under the constant seed";
  EXPECT_LE(textsSeeded, 12u);
  struct Identity {
    std::size_t operator()(qint64 id) const { return std::size_t(id); }
  };
  const auto [idsOrdinary, idsSeeded] =
      largestBuckets<qint64, Identity>(n, [](std::size_t i) { return qint64(i); });
  EXPECT_EQ(idsOrdinary, n);
  EXPECT_LE(idsSeeded, 12u);
}

// One key's hash is the same by any of the types that hold it, and for every table of the process.
TEST(SeededHash, AKeyHashesAlikeHoweverItIsHeld) {
  const seeded_hash::Hash a, b;
  const QString text = QStringLiteral("연못 r12");
  EXPECT_EQ(a(text), b(QStringView(text)));
  EXPECT_EQ(a(int(42)), b(qint64(42)));
  EXPECT_EQ(a(int(-1)), b(qint64(-1)));
  EXPECT_NE(a(qint64(1)), a(qint64(2)));
  EXPECT_EQ(a(std::string_view("k")), b(std::string_view("k")));
}

}  // namespace
