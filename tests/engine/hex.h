// Byte lists written as hexadecimal text in test tables.
#pragma once

#include <string>
#include <string_view>

#include "engine/value.h"

// "03 01 00 00 00" → bytes; blanks are ignored.
inline engine::Bytes hexBytes(std::string_view hex) {
  engine::Bytes out;
  // A value of -1 means no first digit is waiting for its partner.
  int high = -1;
  for (char c : hex) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    // Skipping leaves a waiting digit in place, so "0 3" reads as the one byte 0x03.
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  return out;
}

// Two lower-case digits a byte with one blank between, so {0x0f, 0xa0} gives "0f a0" and an empty
// list gives "".
inline std::string hexText(const engine::Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out += ' ';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}
