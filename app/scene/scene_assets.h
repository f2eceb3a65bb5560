// Seams of the scene's start-up assets for tests: how often the grains were built, where the doll is read.
#pragma once

#include <QString>

namespace scene_assets {

// How many times the grains have been built in this process (once, however often they are loaded).
int grainBuilds();

// Reads the default doll from these files from now on and forgets a doll made from the old ones.
void setDollFiles(const QString& stand, const QString& walk);
QString dollStandFile();
QString dollWalkFile();

}  // namespace scene_assets
