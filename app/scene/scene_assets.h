// Test seams of the scene's start-up assets: grain builds, hiding the grains, where the doll is read from.
#pragma once

#include <QImage>
#include <QString>

namespace scene_assets {

// How many times the grains have been built in this process (once, however often they are loaded).
int grainBuilds();

// While hidden the grains read as none, as before they were loaded: art paints plain paper.
void setGrainsHidden(bool hidden);
bool grainsHidden();

// While set, the film grain reads as this image, loaded, hidden or not (a null image puts the built grain
// back).
void setFilmGrain(const QImage& grain);

// Reads the default doll from these files from now on and forgets a doll made from the old ones.
void setDollFiles(const QString& stand, const QString& walk);
QString dollStandFile();
QString dollWalkFile();

// The grains shown, no film grain of its own, the packaged doll files and no doll made yet: the assets as
// the process began them (the built grains stay, being the same each time).
void reset();

}  // namespace scene_assets
