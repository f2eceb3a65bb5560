// What the app takes from the server and from peers: every text, list, count, number, time and picture
// read from outside has its bound here, with its reason. Each is the most this app itself ever sends or
// shows, with a margin, so a conforming sender never meets one; what passes a bound is cut or refused
// where it is read, said once in the log, and the rest of the message kept.
#pragma once

#include <QtGlobal>
#include <algorithm>

namespace bounds {

// ---- texts ----

// ---- lists and counts ----

// Typing marks: the typing line names a conversation's typists on a line or two, and a small circle's room
// never has more than a few writing at once; past the bound the mark that would lapse first gives way.
inline constexpr qsizetype kTypistsPerConv = 16;
// All conversations together: sixteen conversations full of typists.
inline constexpr qsizetype kTypingMarks = 256;

// A room card's member chips: three rows of them at a phone's width; the card counts the others in a "+N".
inline constexpr qsizetype kCardChips = 12;

// Characters on the floor: a floor as wide as a 4K screen (3,840 px) holds 64 characters of 60 px side by
// side; more would only stand on each other. Those past it are not shown.
inline constexpr qsizetype kFloorChars = 64;
// Characters behind the door: its window shows the last three in and its badge counts them; half a floor
// more keeps the comings and goings of any room of a small circle whole.
inline constexpr qsizetype kDoorChars = 32;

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
