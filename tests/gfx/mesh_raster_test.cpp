// The mesh rasteriser's exact output, pinned: its speed work must leave every pixel and every write count
// as they were when they were last compared pixel by pixel with the plain rasteriser it replaced.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/gfx/mesh_raster.h"
#include "tests/gfx/random_meshes.h"

namespace {

struct Drawn {
  std::vector<uint32_t> pixels;
  std::vector<uint16_t> hits;
};

Drawn draw(const meshcases::Case& c, bool counted) {
  Drawn out{c.canvas, {}};
  RasterTexture texture;
  texture.bits = c.texels.data();
  texture.width = c.texWidth;
  texture.height = c.texHeight;
  texture.stride = c.texWidth;
  texture.tileX = c.tileX;
  texture.tileY = c.tileY;
  texture.bilinear = c.bilinear;
  RasterTarget target;
  target.bits = out.pixels.data();
  target.stride = c.width;
  target.bounds = c.bounds;
  if (counted) {
    out.hits.assign(out.pixels.size(), 0);
    target.hits = out.hits.data();
  }
  rasterTriangles(target, texture, c.corners.data(), int(c.corners.size()));
  return out;
}

// FNV-1a over values, not bytes.
uint64_t mix(uint64_t h, uint64_t v) {
  return (h ^ v) * 0x100000001B3ull;
}

}  // namespace

// Cases by seed, in groups, so that a change shows where it begins. Counting writes must not change what
// is drawn.
TEST(MeshRaster, RandomMeshesDrawExactlyAsRecorded) {
  constexpr int kGroup = 50;
  const uint64_t recorded[] = {
      0xB668AB04E49EDA1Full, 0xF704CCD17CBE8CC0ull, 0xB32A553E14E63755ull, 0x3190F4B25B927963ull,
      0xF79904620307E364ull, 0x3C18F9A57D2C426Cull, 0x668884431C52D30Dull, 0xF8AD0FF094165153ull,
  };
  int group = 0;
  for (const uint64_t expected : recorded) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (int seed = group * kGroup; seed < (group + 1) * kGroup; ++seed) {
      const meshcases::Case c = meshcases::randomCase(uint32_t(seed));
      const Drawn counted = draw(c, true), plain = draw(c, false);
      ASSERT_EQ(counted.pixels, plain.pixels) << "seed " << seed;
      for (const uint32_t px : counted.pixels)
        h = mix(h, px);
      for (const uint16_t n : counted.hits)
        h = mix(h, n);
    }
    EXPECT_EQ(h, expected) << "seeds " << group * kGroup << " to " << (group + 1) * kGroup - 1;
    ++group;
  }
}
