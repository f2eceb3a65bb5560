// What the app takes from the server and from peers: every text, list, count, number, time and picture
// read from outside has its bound here, with its reason. Each is the most this app itself ever sends or
// shows, with a margin, so a conforming sender never meets one; what passes a bound is cut or refused
// where it is read, said once in the log, and the rest of the message kept.
#pragma once

#include <QtGlobal>
#include <algorithm>

namespace bounds {

// ---- texts ----

// What one grapheme keeps of its code points: the longest emoji sequence (a couple with two skin tones,
// 10) and the clusters of any script fit; a letter under a hundred thousand marks does not.
inline constexpr qsizetype kGraphemeCodePoints = 16;
// A name (nickname, user name, room name, character name), in graphemes: the app lets one type at most 20
// for a nickname or a user name and 30 for a room.
inline constexpr qsizetype kNameGraphemes = 64;
// The server's own sentences (an error's message, a notice, a warning), in graphemes: its longest, a
// notice of a few lines, is well under it.
inline constexpr qsizetype kSentenceGraphemes = 300;
// A chat's text, in code points: twice the 2,000 a sender may send, so that all of any message a client
// sends is kept.
inline constexpr qsizetype kChatCodePoints = 4'000;
// A thrown note's text and any other item's caption, in code points: what a throw may hold (500 and
// 100); a conforming sender refuses more before it sends.
inline constexpr qsizetype kNoteCodePoints = 500;
inline constexpr qsizetype kCaptionCodePoints = 100;

// ---- lists and counts ----
// Past its bound a list is cut where it is read: the first ones are kept, the log says so once.

// People in one list (friends, incoming and outgoing requests, blocks): each is added by hand, by user
// name, one at a time; far more than anyone gathers.
inline constexpr qsizetype kPeople = 5'000;
// Rooms one is in: each is made by hand with up to seven friends.
inline constexpr qsizetype kRooms = 1'000;
// A room's members, a presence's entries, an invite's pending people: a room is made with up to seven
// friends and grows by invites; the floor has room for a few dozen characters.
inline constexpr qsizetype kRoomMembers = 500;
// User ids a message names (those online, those an item or a chat is still owed to): at most everyone
// one knows, friends and the members of one's rooms.
inline constexpr qsizetype kUserIds = kPeople;
// An item's recipients ("tos"): a throw goes to at most seven.
inline constexpr qsizetype kRecipients = 32;
// Chats and items of one history page each: the app asks for 200 a page.
inline constexpr qsizetype kSyncPage = 1'000;
// Characters of the library: it holds 30 unless the server says more.
inline constexpr qsizetype kLibrary = 300;
// Characters of one gallery page: the app asks for 24 at a time.
inline constexpr qsizetype kGalleryPage = 240;
// Saved drawings: the server keeps 10.
inline constexpr qsizetype kDrawings = 100;
// An operator's warnings at one time: a few come before an account stops; the dialog shows them all.
inline constexpr qsizetype kWarnings = 10;
// The servers a live share may try for its connection: a few STUN and TURN servers.
inline constexpr qsizetype kIceServers = 16;
// Per-frame statistics of a stroke record: a character has a standing and a walking frame.
inline constexpr qsizetype kStrokeFrames = 64;
// How many of something the server counts for the user (entries it removed, people who took a
// character): shown as a number, never near a billion.
inline constexpr qint64 kCountMax = 1'000'000'000;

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

// A stored size in MB (a quota's used and limit): a terabyte is far past any quota, and the number still
// prints in a few digits.
inline constexpr double kStorageMB = 1'048'576;
// Days the server keeps history: a century.
inline constexpr qint64 kRetentionDays = 36'500;
// A voice note's length in ms: a recording stops at one minute, so ten are plenty, and a time in ms
// then never comes near the 64-bit limit.
inline constexpr qint64 kVoiceMs = 600'000;
// A character's image version: a counter the server raises; past 2^53 no JSON number holds it exactly.
inline constexpr qint64 kVersionMax = (qint64(1) << 53) - 1;

// A count or a size from outside held to its range; NaN reads as the low end.
constexpr qint64 clampCount(qint64 n, qint64 max = kCountMax) {
  return std::clamp<qint64>(n, 0, max);
}
constexpr double clampMB(double mb) {
  return mb >= 0 ? std::min(mb, kStorageMB) : 0;
}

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
