// The item art benchmarks' summary, printed after the floor's (mean frame ms of the floor by pixel ratio).
#pragma once

#include <map>

void printArtSummary(const std::map<int, double>& floorMeanMs);
