// The item art benchmarks' summary, printed after the floor's (mean frame ms of the floor by pixel ratio).
#pragma once

#include <map>

void printArtSummary(const std::map<int, double>& floorMeanMs);

// Builds the paper and film grains, as the app does at sign-in before any floor is painted, so that every
// benchmark paints with them whatever the filter; records how long the build took.
void buildGrains();
