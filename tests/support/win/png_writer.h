// Writes a 24-bit PNG without compression: enough to keep screenshots of test windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb holds width * height pixels, three bytes each, rows from the top.
std::string encodePng(int width, int height, const std::vector<uint8_t>& rgb);
