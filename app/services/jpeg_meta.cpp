#include "app/services/jpeg_meta.h"

namespace {

constexpr quint8 kSoi = 0xD8;
constexpr quint8 kEoi = 0xD9;
constexpr quint8 kSos = 0xDA;
constexpr quint8 kCom = 0xFE;

bool startsWith(const QByteArray& bytes, qsizetype at, qsizetype end, QByteArrayView prefix) {
  return end - at >= prefix.size() && QByteArrayView(bytes).sliced(at, prefix.size()) == prefix;
}

// Application segments and comments are kept only when showing the picture needs them.
bool keepSegment(quint8 marker, const QByteArray& bytes, qsizetype payload, qsizetype end) {
  if (marker == kCom) return false;
  if (marker < 0xE0 || marker > 0xEF) return true;  // tables, frame and scan headers, restart intervals
  if (marker == 0xE0) return startsWith(bytes, payload, end, QByteArrayView("JFIF\0", 5));
  if (marker == 0xE2) return startsWith(bytes, payload, end, QByteArrayView("ICC_PROFILE\0", 12));
  if (marker == 0xEE) return startsWith(bytes, payload, end, QByteArrayView("Adobe", 5));
  return false;
}

}  // namespace

bool jpeg_meta::isJpeg(const QByteArray& b) {
  return b.size() > 3 && quint8(b[0]) == 0xFF && quint8(b[1]) == 0xD8 && quint8(b[2]) == 0xFF;
}

std::optional<QByteArray> jpeg_meta::stripped(const QByteArray& jpeg) {
  const qsizetype n = jpeg.size();
  auto at = [&](qsizetype i) { return quint8(jpeg[i]); };
  if (n < 4 || at(0) != 0xFF || at(1) != kSoi) return std::nullopt;
  QByteArray out;
  out.reserve(n);
  out.append(jpeg.constData(), 2);
  qsizetype i = 2;
  while (true) {
    if (i >= n || at(i) != 0xFF) return std::nullopt;
    while (i < n && at(i) == 0xFF)  // fill bytes
      ++i;
    if (i >= n) return std::nullopt;
    const quint8 marker = at(i++);
    if (marker == kEoi) {
      out.append('\xFF').append(char(kEoi));
      return out;
    }
    if (marker == kSoi || marker == 0x00) return std::nullopt;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      out.append('\xFF').append(char(marker));
      continue;
    }
    if (i + 2 > n) return std::nullopt;
    const qsizetype length = (qsizetype(at(i)) << 8) | at(i + 1);
    if (length < 2 || i + length > n) return std::nullopt;
    if (keepSegment(marker, jpeg, i + 2, i + length)) {
      out.append('\xFF').append(char(marker));
      out.append(jpeg.constData() + i, length);
    }
    i += length;
    if (marker != kSos) continue;
    // The coded data runs to the next marker that is neither a stuffed zero nor a restart.
    qsizetype j = i;
    while (j + 1 < n) {
      if (at(j) == 0xFF) {
        const quint8 next = at(j + 1);
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    if (j + 1 >= n) return std::nullopt;
    out.append(jpeg.constData() + i, j - i);
    i = j;
  }
}
