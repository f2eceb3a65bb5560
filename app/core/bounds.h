// What the app takes from the server and from peers: every text, list, count, number, time and picture
// read from outside has its bound here, with its reason. Each is the most this app itself ever sends or
// shows, with a margin, so a conforming sender never meets one; what passes a bound is cut or refused
// where it is read, said once in the log, and the rest of the message kept.
#pragma once

#include <QtGlobal>
#include <algorithm>

namespace bounds {

// ---- texts ----

// A chat's text keeps this many code points: twice the 2,000 a sender may send, so all of any message a
// client sends is kept, while one far beyond it never costs its whole size again.
inline constexpr qsizetype kChatCodePoints = 4000;

// ---- lists and counts ----

// ---- numbers and times ----

// Unix times from outside lie between 1970 and the end of the year 9999: nothing this app dates comes
// before it or after, and a time in milliseconds then never comes near the 64-bit limit.
inline constexpr qint64 kLatestSec = 253'402'300'799;  // 9999-12-31 23:59:59 UTC
inline constexpr qint64 kLatestMs = kLatestSec * 1000 + 999;

// A time read from outside, in seconds or in milliseconds, held to that range.
constexpr qint64 clampSec(qint64 sec) {
  return std::clamp<qint64>(sec, 0, kLatestSec);
}
constexpr qint64 clampMs(qint64 ms) {
  return std::clamp<qint64>(ms, 0, kLatestMs);
}
// The one way from Unix seconds to Unix milliseconds: held to the range first, so the product never
// overflows.
constexpr qint64 msOfSec(qint64 sec) {
  return clampSec(sec) * 1000;
}

// ---- pictures ----

}  // namespace bounds
