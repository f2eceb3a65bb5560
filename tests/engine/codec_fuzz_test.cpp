// A short, seeded run of mutated inputs through the decoders: none may crash, read past its buffer (the
// sanitizers watch) or decode to something that encodes differently. The long run is the fuzz target in
// tests/engine/fuzz.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "tests/engine/fuzz_corpus.h"

namespace {

engine::Bytes mutate(engine::Bytes b, const std::vector<engine::Bytes>& seeds, std::mt19937& rng) {
  auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
  int steps = 1 + static_cast<int>(pick(4));
  for (int s = 0; s < steps; ++s) {
    switch (pick(7)) {
      case 0:  // flip a bit
        if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:  // a byte of special meaning
        if (!b.empty()) {
          static const uint8_t special[] = {0x00, 0x01, 0x06, 0x08, 0x09, 0x7f, 0x80, 0xff};
          b[pick(b.size())] = special[pick(sizeof special)];
        }
        break;
      case 2:  // cut
        b.resize(pick(b.size() + 1));
        break;
      case 3:  // drop a byte
        if (!b.empty()) b.erase(b.begin() + static_cast<long>(pick(b.size())));
        break;
      case 4:  // insert a random byte
        b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), static_cast<uint8_t>(pick(256)));
        break;
      case 5: {  // splice in part of another seed
        const engine::Bytes& o = seeds[pick(seeds.size())];
        size_t from = pick(o.size() + 1);
        size_t len = pick(o.size() - from + 1);
        b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), o.begin() + static_cast<long>(from),
                 o.begin() + static_cast<long>(from + len));
        break;
      }
      default:  // repeat a stretch, which builds nesting
        if (!b.empty()) {
          size_t from = pick(b.size());
          size_t len = 1 + pick(std::min<size_t>(8, b.size() - from));
          engine::Bytes part(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + len));
          for (size_t k = pick(64); k > 0; --k)
            b.insert(b.begin() + static_cast<long>(from), part.begin(), part.end());
        }
    }
  }
  return b;
}

TEST(CodecFuzz, SeededMutationsNeverBreakTheDecoders) {
  const std::vector<engine::Bytes> seeds = fuzzSeeds();
  std::mt19937 rng(20240521);
  int decoded = 0;
  for (int i = 0; i < 100000; ++i) {
    engine::Bytes input = mutate(seeds[i % seeds.size()], seeds, rng);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
    std::copy(input.begin(), input.end(), exact.get());
    std::string problem = checkDecoding(exact.get(), input.size());
    ASSERT_EQ(problem, "") << "input " << i << ", " << input.size() << " bytes";
    if (engine::decodeValue(exact.get(), input.size())) ++decoded;
  }
  EXPECT_GT(decoded, 100) << "the mutations should still reach valid values now and then";
}

}  // namespace
