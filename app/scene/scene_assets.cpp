// The scene's start-up assets: the paper and film grains and the default doll.
#include "app/scene/scene_assets.h"

#include <QByteArray>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <array>
#include <cmath>
#include <functional>

#include "app/core/resets.h"
#include "app/gfx/picture.h"
#include "app/scene/floor_scene.h"
#include "app/scene/smath.h"

namespace {

// `hidden` and `filmOverride` only affect what the getters return; the built grains stay, so
// showing them again needs no rebuild.
struct Grains {
  QImage paper, film;
  QImage filmOverride;
  int builds = 0;
  bool hidden = false;
};

// A local static is built on first use, so it is ready even for code that runs during static
// initialisation.
Grains& grains() {
  static Grains g;
  return g;
}

struct Doll {
  QString stand = QStringLiteral(":/pondlark/presets/doll-stand.png");
  QString walk = QStringLiteral(":/pondlark/presets/doll-walk.png");
  std::shared_ptr<const SpriteImages> cached;
};

Doll& doll() {
  static Doll d;
  return d;
}

// Nothing reads this constant; its initialiser is there to register the reset before the scene is
// used.
[[maybe_unused]] const bool kRegistered = resets::add(&scene_assets::reset);

using Rgba = std::array<uint8_t, 4>;

constexpr int kPaperTile = 128, kPaperCells = 6;

// width × height pixels from a function of (x, y), row by row.
QImage pixels(int width, int height, const std::function<Rgba(int, int)>& pixel) {
  // Left uninitialised because the loops below write all four bytes of every pixel.
  QByteArray bytes(qsizetype(width) * height * 4, Qt::Uninitialized);
  auto* out = reinterpret_cast<uint8_t*>(bytes.data());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, out += 4) {
      const Rgba c = pixel(x, y);
      std::copy(c.begin(), c.end(), out);
    }
  return RgbaBytes::toImage(bytes, width, height);
}

// Clamping comes before the cast because a double outside the byte's range has no defined
// conversion. Paper noise at its peak of 1.1 gives 267.7, which becomes 255.
Rgba grey(double v) {
  const auto g = uint8_t(smath::clampD(std::round(v), 0, 255));
  return {g, g, g, 255};
}

void loadAll() {
  Grains& g = grains();
  ++g.builds;
  // The paper is laid as tiles: its soft noise repeats over the tile (6 cells of 21⅓ px) so the tiles meet
  // without seams.
  g.paper = pixels(kPaperTile, kPaperTile, [](int x, int y) {
    constexpr double cellPx = double(kPaperTile) / kPaperCells;
    const double v = (2 * smath::hash24(x, y, 11) - 1) * 0.5 +
                     (2 * smath::valueNoise(14, x / cellPx, y / cellPx, kPaperCells) - 1) * 0.6;
    return grey(v * 127 + 128);
  });
  // The weights 0.55 and 0.45 add up to 1, so the mix keeps the range of its two noises. Unlike
  // the paper, no repeat count is passed.
  g.film = pixels(64, 64, [](int x, int y) {
    return grey(
        (smath::valueNoise(5, x / 9.0, y / 9.0) * 0.55 + smath::valueNoise(9, x / 3.5, y / 3.5) * 0.45) *
        255);
  });
}

// A file that can't be opened and an empty one both give empty bytes, which DefaultSprite::load()
// takes as no walk picture.
QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

// The build runs on the first caller's thread, so the returned future is already finished. As this
// happens once per process, reset() must leave the paper and film images alone.
QFuture<void> SceneAssets::load() {
  // One load for every caller: the first call builds, later ones share its future.
  static const QFuture<void> loading = [] {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    loadAll();
    promise.finish();
    return future;
  }();
  return loading;
}

// Null before the load as well as while hidden, so callers have to cope with having no grain.
QImage SceneAssets::paperGrain() {
  return grains().hidden ? QImage() : grains().paper;
}

// An override wins even while the grains are hidden; setting a null image removes it.
QImage SceneAssets::filmGrain() {
  const Grains& g = grains();
  if (!g.filmOverride.isNull()) return g.filmOverride;
  return g.hidden ? QImage() : g.film;
}

// Reads and decodes during the call; the future is ready on return and holds null when decoding
// failed.
QFuture<std::shared_ptr<const SpriteImages>> DefaultSprite::load() {
  Doll& d = doll();
  if (!d.cached) {
    const QByteArray stand = readFile(d.stand), walk = readFile(d.walk);
    try {
      d.cached = sprite::spriteFromPng(
          stand, walk.isEmpty() ? std::nullopt : std::optional<QByteArrayView>(walk), true);
    } catch (const sprite::DecodeError&) {
      d.cached = nullptr;  // tried again on the next call
    }
  }
  return QtFuture::makeReadyFuture(d.cached);
}

std::shared_ptr<const SpriteImages> DefaultSprite::cached() {
  return doll().cached;
}

int scene_assets::grainBuilds() {
  return grains().builds;
}

void scene_assets::setGrainsHidden(bool hidden) {
  grains().hidden = hidden;
}

bool scene_assets::grainsHidden() {
  return grains().hidden;
}

void scene_assets::setFilmGrain(const QImage& grain) {
  grains().filmOverride = grain;
}

// Dropping the cache makes the next load() read the new files; sprites already handed out live on
// through their shared pointers.
void scene_assets::setDollFiles(const QString& stand, const QString& walk) {
  Doll& d = doll();
  d.stand = stand;
  d.walk = walk;
  d.cached = nullptr;
}

QString scene_assets::dollStandFile() {
  return doll().stand;
}

QString scene_assets::dollWalkFile() {
  return doll().walk;
}

// Puts back the built-in doll paths and empties its cache, but keeps the build count.
void scene_assets::reset() {
  grains().hidden = false;
  grains().filmOverride = QImage();
  doll() = Doll();
}
