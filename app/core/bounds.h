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

// What a picture's header may claim, checked before any pixel is decoded: the longest side and the pixels
// in all (a long thin picture passes the one and not the other). Decoding costs what the claim says, so a
// claim past these is refused unread.
struct PictureBound {
  int side = 0;
  qint64 pixels = 0;
  bool jpegOnly = false;  // else PNG or JPEG
};

// A character is drawn on the 160 x 160 pad and exported at the pad's own pixels; four times that a side
// leaves room for a server that draws it finer (240 x 320 is an ordinary one).
inline constexpr PictureBound kCharSprite{640, qint64(640) * 640};
// Faces and avatars are the same standing frames.
inline constexpr PictureBound kFace = kCharSprite;
// Library and gallery characters come off the same pad.
inline constexpr PictureBound kLibraryPicture = kCharSprite;
// The throw pad is 512 x 512 and sent at that size; twice that a side.
inline constexpr PictureBound kThrownDrawing{1024, qint64(1024) * 1024};
// A photo leaves the app at most 1,600 on its long side (a square one 1,600 x 1,600); 2,048 a side.
inline constexpr PictureBound kThrownPhoto{2048, qint64(2048) * 2048};
// A conversation shows thrown photos and drawings: the larger of the two.
inline constexpr PictureBound kConversationPicture = kThrownPhoto;
// The region share sends JPEG at most 640 wide, as tall as the region's shape makes it: a column of
// screens 4,096 high is the margin.
inline constexpr PictureBound kShareFrame{4096, qint64(640) * 4096, true};

}  // namespace bounds
