/*
 * Builds pairs of messages, an ordinary one and a worst one, as plain data: socket frames through
 * frames() and HTTP answers through answers(). Small builders for people, ids, items and texts
 * feed both, and msg() and frame() wrap the results for the socket side. The Cast supplies the ids
 * that make a message concern the signed-in user, a friend or a room, while the Scale sets how
 * long the lists and how large the pictures become. Nothing is sent or checked here, and the only
 * shared state is the constants below, so calls may come in any order and equal arguments describe
 * the same shapes.
 */
#include "tests/support/worst_shapes.h"

#include <cmath>
#include <limits>

#include "app/core/bounds.h"
#include "tests/support/worst_bytes.h"

namespace worst_shapes {
namespace {

using worst_bytes::Heavy;

// Numbers at their extremes: past 64 bits, past every time, below zero.
const Json kHuge = Json(std::numeric_limits<qint64>::max());
// This is 2^64 times 1,000. It is parsed from text because no 64-bit integer type can hold it, so
// it can't be written as an ordinary literal.
const Json kPast64 = Json::parse("18446744073709551616000");
// The value still fits in a qint64, but a reader that turns seconds into milliseconds gets 10^19,
// past the qint64 maximum of about 9.22 x 10^18.
const Json kFarFuture = Json(qint64(10'000'000'000'000'000));  // 10^16 s
// Finite, since JSON has no way to write infinity, yet close enough to the largest double (about
// 1.8 x 10^308) that doubling it overflows.
constexpr double kRealMax = 1e308;

qsizetype times(qsizetype bound, const Scale& s) {
  return qsizetype(std::ceil(double(bound) * s.lists));
}

// A text of exactly the name bound, counted in graphemes. The kind changes what each grapheme is
// made of and so how many bytes the text takes, not how many graphemes are asked for.
std::string name(Heavy kind = Heavy::emoji) {
  return worst_bytes::utf8(bounds::kNameGraphemes, kind);
}
std::string sentence(Heavy kind = Heavy::emoji) {
  return worst_bytes::utf8(bounds::kSentenceGraphemes, kind);
}
// A name far past its bound, so that the reader's cut is what is weighed.
std::string longName() {
  return worst_bytes::utf8(bounds::kNameGraphemes * 10, Heavy::jamo);
}

// How heavy a person's record is: as a person makes it; as one of a long list (short names of heavy
// graphemes, every number at its extreme); every text at its bound in heavy graphemes; every text far past
// it (for a record that comes alone).
enum class Weight { plain, listed, heavy, beyond };

// The id is always the caller's, whatever the weight, so a list can keep its people distinct and a
// lone record can still belong to the signed-in user. The weights differ in their keys too:
// statusUntil is missing from a plain record, and the char texts appear only from heavy upwards.
Json user(qint64 id, Weight w) {
  if (w == Weight::plain)
    return Json{{"id", id},
                {"username", "u" + std::to_string(id)},
                {"nickname", "친구 " + std::to_string(id)},
                {"charVersion", 0},
                {"status", "online"}};
  // Kept short on purpose: these records come by the list, so the cost should come from their
  // number and their extreme values and not from long texts.
  if (w == Weight::listed)
    return Json{{"id", id},
                {"username", worst_bytes::utf8(4, Heavy::marks, 8)},
                {"nickname", worst_bytes::utf8(8, Heavy::emoji)},
                {"charVersion", kHuge},
                {"status", "dnd"},
                {"statusUntil", kFarFuture}};
  // Only the username and the nickname grow from heavy to beyond, to ten times the name bound. The
  // other texts are the same in both weights, so one branch serves the two.
  const bool beyond = w == Weight::beyond;
  return Json{{"id", id},
              {"username", beyond ? longName() : name(Heavy::marks)},
              {"nickname", beyond ? longName() : name(Heavy::jamo)},
              {"charVersion", kHuge},
              {"charName", name(Heavy::flags)},
              {"charBy", {{"id", kHuge}, {"nickname", name()}}},
              {"status", sentence()},
              {"statusUntil", kFarFuture},
              {"charSource", kHuge},
              {"charProv", name()}};
}

// n people with distinct ids from `first`, or the same id n times.
Json people(qsizetype n, qint64 first, Weight w, bool sameId = false) {
  // Starting from an explicit array keeps the result a list even when n is 0; a default Json would
  // be null.
  Json list = Json::array();
  for (qsizetype i = 0; i < n; ++i)
    list.push_back(user(sameId ? first : first + i, w));
  return list;
}

// Either a run or a repetition: ids(3, 20, false) gives 20, 21, 22 and ids(3, 20, true) gives 20,
// 20, 20. The run grows whatever a reader keeps by id, while the repetition tests what it does
// with duplicates.
Json ids(qsizetype n, qint64 first, bool repeated) {
  Json list = Json::array();
  for (qsizetype i = 0; i < n; ++i)
    list.push_back(repeated ? first : first + i);
  return list;
}

// A conversation is named by an object with a single key, "room" here or "dm" below. The sync
// answer writes it as a text instead, such as "d7", so the two forms are not interchangeable.
Json conv(qint64 room) {
  return Json{{"room", room}};
}
Json dm(qint64 with) {
  return Json{{"dm", with}};
}

// Builds the ordinary item first and then overwrites or adds to it for the worst one, so both keep
// the same id, room, sender and recipient. The kind decides which media a heavy item carries; a
// heavy "note" would get neither picture nor sound.
Json item(const Cast& c, qint64 n, const char* kind, bool heavy, const Scale& s) {
  Json it{{"id", itemId(n)},
          {"room", c.room},
          {"kind", kind},
          {"from", c.friend_},
          {"to", c.me},
          {"paper", "#fff4c2"},
          {"createdAt", 1'700'000'000},
          {"text", "잘 지내?"}};
  if (!heavy) return it;
  it["text"] = worst_bytes::utf8(bounds::kNoteCodePoints, Heavy::emoji);
  it["paper"] = sentence();
  it["createdAt"] = kFarFuture;
  // The signed-in user's id over and over, so the list is long although it names one recipient.
  it["tos"] = ids(times(bounds::kRecipients, s), c.me, true);
  it["env"] = Json{{"style", sentence()}, {"seal", sentence()}};
  // kind is a char pointer, so it is turned into a string to compare the text; == on the pointers
  // would compare addresses. The big picture is built only for the kinds that carry one, since a
  // side of 5,792 means about 33.5 million pixels to encode.
  if (std::string(kind) == "photo" || std::string(kind) == "drawing")
    it["image"] = worst_bytes::base64(worst_bytes::solidPng(s.bigSide, s.bigSide));
  if (std::string(kind) == "voice") {
    // 'A' is a base64 digit and 1,048,576 divides by 4, so this is well-formed base64 without
    // padding: it decodes to 786,432 zero bytes. The weight is in the size, not in a malformed
    // text.
    it["audio"] = std::string(1 << 20, 'A');
    it["mime"] = sentence();
    it["dur"] = kHuge;
  }
  return it;
}

// Leaves ordinaryGets and worstGets empty; a message that makes the app fetch something has them
// filled in afterwards, as the char frame does. Lower the burst for a worst message that is large
// or slow to read, because it multiplies the whole message.
Frame frame(QString name, MsgType type, QString screen, Json ordinary, Json worst, int burst = 1'000) {
  Frame f;
  f.name = std::move(name);
  f.type = type;
  f.screen = std::move(screen);
  f.ordinary = std::move(ordinary);
  f.worst = std::move(worst);
  f.burst = burst;
  return f;
}

// The type is written last, into the function's own copy, so it wins over a "t" among the fields.
// With no fields at all, as for pong, the result is still an object holding just "t".
Json msg(const char* t, Json fields) {
  fields["t"] = t;
  return fields;
}

}  // namespace

// Pads the number to 32 lowercase hex digits, so 100 becomes "c-", thirty zeros and "64", 34
// characters in all. A qint64 needs at most 16 hex digits, so the width never varies and different
// numbers give different ids.
std::string chatId(qint64 n) {
  return QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0')).toStdString();
}
// The same form as chatId() with another prefix, so a chat and an item built from one number never
// share an id. The frames use low numbers and the sync page counts from 100, which keeps those two
// sets apart.
std::string itemId(qint64 n) {
  return QStringLiteral("i-%1").arg(n, 32, 16, QLatin1Char('0')).toStdString();
}

// Walks the enum by value, from 1 up to but not including kMsgTypeCount, and so leaves out the
// value 0. It relies on the kinds being numbered without gaps and on the count staying one past
// the last of them.
QList<MsgType> messageKinds() {
  QList<MsgType> out;
  for (int t = 1; t < kMsgTypeCount; ++t)
    out.append(MsgType(t));
  return out;
}

QList<Frame> frames(const Cast& c, const Scale& s) {
  const qint64 f = c.friend_;
  // Derived from the friend's id and not checked against anything, so a Cast whose user has this
  // id would make the stranger the user. Lists that run upward from the friend can reach it too:
  // the distinct presence members start at f + 10 and meet it at their 991st entry.
  const qint64 stranger = f + 1'000;
  const QString floor = QStringLiteral("/");
  // For a friend with id 7 this is "/chats/d7", the friend's own conversation. The chat frames
  // below need it open so that an arriving message has a visible list to land in.
  const QString chats = QStringLiteral("/chats/d%1").arg(f);
  QList<Frame> out;

  // ---- the floor ----
  out.append(
      frame("pos: every number at its extremes, a state of heavy graphemes", MsgType::pos, floor,
            msg("pos", {{"uid", f}, {"room", c.room}, {"x", 0.4}, {"y", 0.6}, {"dir", 1}, {"state", "walk"}}),
            msg("pos", {{"uid", f},
                        {"room", c.room},
                        {"x", kRealMax},
                        {"y", -kRealMax},
                        {"dir", kHuge},
                        {"state", sentence()}})));
  // Two things change at once: the emote's name is one no table would hold, and the sender is no
  // longer the friend.
  out.append(frame("emote: an unknown one of heavy graphemes, from a stranger", MsgType::emote, floor,
                   msg("emote", {{"uid", f}, {"room", c.room}, {"e", "wave"}}),
                   msg("emote", {{"uid", stranger}, {"room", c.room}, {"e", sentence()}})));
  out.append(frame("share: a region share announced by a stranger", MsgType::share, floor,
                   msg("share", {{"uid", f}, {"room", c.room}, {"state", "off"}}),
                   msg("share", {{"uid", stranger}, {"room", c.room}, {"state", "on"}, {"live", false}})));
  // The burst is cut to 100 because the SDP alone is 1,048,576 characters: a hundred of them are
  // already about 105 MB, and the default thousand would be over 1 GB.
  out.append(frame("rtc: an offer of a megabyte of SDP from someone who shares nothing", MsgType::rtc, floor,
                   msg("rtc", {{"from", f}, {"room", c.room}, {"kind", "bye"}}),
                   msg("rtc", {{"from", stranger},
                               {"room", c.room},
                               {"kind", "offer"},
                               {"sdp", std::string(1 << 20, 'a')},
                               {"cand", {{"candidate", sentence()}, {"sdpMLineIndex", kPast64}}}}),
                   100));
  {
    const QByteArray small = worst_bytes::jpeg(640, 480);
    // Kept in a variable because the frame after it borrows its ordinary message. The worst one is
    // a real picture whose "w" and "h" don't match it, so the sizes in the message and in the JPEG
    // disagree.
    Frame first =
        frame("frame: a progressive JPEG past the frame bound", MsgType::frame, floor,
              msg("frame", {{"uid", f},
                            {"room", c.room},
                            {"jpeg", worst_bytes::base64(small)},
                            {"seq", 1},
                            {"w", 640},
                            {"h", 480}}),
              msg("frame", {{"uid", f},
                            {"room", c.room},
                            {"jpeg", worst_bytes::base64(worst_bytes::jpeg(s.frameW, s.frameH, true))},
                            {"seq", kHuge},
                            {"w", kHuge},
                            {"h", kPast64}}),
              100);
    // Appended as a copy. Moving it into the list would empty first.ordinary before the next frame
    // reads it.
    out.append(first);
    // Here the message says 10 by 10 while the JPEG header says 60,000 by 60,000. That is 3.6
    // billion pixels, more than a signed 32-bit int can count (2,147,483,647), so a size worked
    // out in int overflows before any memory is asked for. The data itself stays small, so the
    // default burst is kept.
    out.append(frame(
        "frame: a header claiming 60,000 square, from a stranger", MsgType::frame, floor, first.ordinary,
        msg("frame", {{"uid", stranger},
                      {"room", c.room},
                      {"jpeg", worst_bytes::base64(worst_bytes::jpegClaiming(s.claimedSide, s.claimedSide))},
                      {"seq", 2},
                      {"w", 10},
                      {"h", 10}})));
  }
  // pong needs no fields, so the worst one carries an extra key that the ordinary one doesn't
  // have.
  out.append(frame("pong", MsgType::pong, floor, msg("pong", {}), msg("pong", {{"x", sentence()}})));

  // ---- the user, presence and statuses ----
  out.append(frame("hello: the user's record with every field at its worst", MsgType::hello, floor,
                   msg("hello", {{"user", user(c.me, Weight::plain)}}),
                   msg("hello", {{"user", [&] {
                                    Json u = user(c.me, Weight::beyond);
                                    u["id"] = c.me;
                                    return u;
                                  }()}})));
  {
    Json ordinary = Json::array();
    for (qint64 id : {c.me, f})
      ordinary.push_back({{"id", id}, {"online", true}, {"here", true}, {"status", "online"}});
    // Distinct ids, starting above the friend's so that the friend is not among them. The two
    // remainders run through all the combinations: entry 0 is online but not here, 1 is here but
    // offline, 2 is both and 3 is neither.
    Json many = Json::array();
    for (qsizetype i = 0; i < times(bounds::kRoomMembers, s); ++i)
      many.push_back({{"id", f + 10 + i},
                      {"online", i % 2 == 0},
                      {"here", i % 3 != 0},
                      {"status", "busy"},
                      {"statusUntil", kFarFuture}});
    // The factor of ten comes after times() has rounded up, so a bound of 4 at a scale of 1.2
    // gives 5 and then 50 entries. They are identical, so a reader that keeps members by id ends
    // with one but must still go through them all.
    Json same = Json::array();
    for (qsizetype i = 0; i < times(bounds::kRoomMembers, s) * 10; ++i)
      same.push_back({{"id", f}, {"online", true}, {"here", true}, {"status", "dnd"}});
    out.append(frame("presence: members at ten times their bound, on the floor and behind the door",
                     MsgType::presence, floor,
                     msg("presence", {{"room", c.room}, {"kind", "character"}, {"members", ordinary}}),
                     msg("presence", {{"room", c.room}, {"kind", "character"}, {"members", many}}), 20));
    out.append(frame("presence: one id a hundred times the member bound", MsgType::presence, floor,
                     msg("presence", {{"room", c.room}, {"kind", "character"}, {"members", ordinary}}),
                     msg("presence", {{"room", c.room}, {"kind", "character"}, {"members", same}}), 20));
  }
  // The id is the largest qint64, which still parses as an integer, so the message is well-formed
  // and merely names someone unknown.
  out.append(frame("hidden: a stranger hiding", MsgType::hidden, floor,
                   msg("hidden", {{"room", c.room}, {"uid", f}, {"v", false}}),
                   msg("hidden", {{"room", c.room}, {"uid", kHuge}, {"v", true}})));
  out.append(frame("status: an end in 10^16 s and a status of heavy graphemes", MsgType::status, floor,
                   msg("status", {{"uid", f}, {"v", "busy"}, {"until", 1'700'000'000}}),
                   msg("status", {{"uid", f}, {"v", sentence()}, {"until", kFarFuture}})));
  {
    // The message itself is tiny; its cost lies in the pictures it makes the app fetch, so the
    // answers are attached below. The ordinary and the worst one carry different versions, 2 and
    // 3, so the second doesn't pass for a repeat of the first.
    Frame ch = frame("char: a new character whose pictures are 5,792 square, then one claiming 60,000",
                     MsgType::character, floor, msg("char", {{"uid", f}, {"ver", 2}}),
                     msg("char", {{"uid", f}, {"ver", 3}}), 20);
    const QString path = QStringLiteral("/api/users/%1/character/").arg(f);
    const QByteArray ordinaryPng = worst_bytes::solidPng(240, 320);
    ch.ordinaryGets = {{path + QStringLiteral("stand.png"), FakeResponse::bytes(ordinaryPng, "image/png")},
                       {path + QStringLiteral("walk.png"), FakeResponse::bytes(ordinaryPng, "image/png")}};
    // The same two paths as in the ordinary answers, so only the bodies differ. The standing
    // picture has all its pixels and costs a real decode, while the walking one only claims its
    // size in the header.
    ch.worstGets = {
        {path + QStringLiteral("stand.png"),
         FakeResponse::bytes(worst_bytes::solidPng(s.bigSide, s.bigSide), "image/png")},
        {path + QStringLiteral("walk.png"),
         FakeResponse::bytes(worst_bytes::pngClaiming(s.claimedSide, s.claimedSide), "image/png")}};
    out.append(ch);
  }

  // ---- items ----
  out.append(frame("item: a photo 5,792 square, a note at its bound in emoji, every number at its extreme",
                   MsgType::item, floor, msg("item", {{"item", item(c, 1, "note", false, s)}}),
                   msg("item", {{"item", item(c, 2, "photo", true, s)}}), 10));
  // The length sent with the sound is kHuge, the largest qint64, so it parses as an integer and
  // the trouble starts when it is converted or multiplied.
  out.append(frame("item: a voice note of a megabyte with a length past 64 bits", MsgType::item, floor,
                   msg("item", {{"item", item(c, 3, "note", false, s)}}),
                   msg("item", {{"item", item(c, 4, "voice", true, s)}}), 10));
  out.append(frame("fly: a drawing 5,792 square flying between two others", MsgType::fly, floor,
                   msg("fly", {{"item",
                                [&] {
                                  // item() addresses its result from the friend to the signed-in
                                  // user. Both ends are replaced here, so that the item passes
                                  // from the stranger to the friend and the user merely watches it
                                  // fly.
                                  Json it = item(c, 5, "note", false, s);
                                  it["to"] = f;
                                  it["from"] = stranger;
                                  return it;
                                }()}}),
                   msg("fly", {{"item",
                                [&] {
                                  Json it = item(c, 6, "drawing", true, s);
                                  it["to"] = f;
                                  it["from"] = stranger;
                                  return it;
                                }()}}),
                   10));
  // The worst id is a text that doesn't have the form itemId() gives, so it can match no item
  // built here, and the recipient is a number that no 64-bit id can hold.
  out.append(frame("delivered: an item nobody threw", MsgType::delivered, floor,
                   msg("delivered", {{"id", itemId(7)}, {"to", f}}),
                   msg("delivered", {{"id", sentence()}, {"to", kPast64}})));
  // Unlike the delivered frame, the item's id keeps its proper form here, so a reader gets past it
  // and meets the oversized recipient.
  out.append(frame("undelivered: an item nobody threw, for an id past 64 bits", MsgType::undelivered, floor,
                   msg("undelivered", {{"id", itemId(8)}, {"to", f}}),
                   msg("undelivered", {{"id", itemId(8)}, {"to", kPast64}, {"reason", sentence()}})));
  // The four lists take turns: "pending" and "dnd" repeat the friend's id, while "old" and
  // "delivered" run upward from it. The friend is therefore in all four at once, so a reader also
  // has to settle contradictory news about one person.
  out.append(frame("throwack: every list at ten times the id bound, one id repeated", MsgType::throwAck,
                   floor, msg("throwack", {{"id", itemId(9)}, {"pending", Json::array()}}),
                   msg("throwack", {{"id", itemId(9)},
                                    {"pending", ids(times(bounds::kUserIds, s), f, true)},
                                    {"old", ids(times(bounds::kUserIds, s), f, false)},
                                    {"dnd", ids(times(bounds::kUserIds, s), f, true)},
                                    {"delivered", ids(times(bounds::kUserIds, s), f, false)}}),
                   20));
  out.append(frame(
      "throw_err: a code and a message of heavy graphemes, far past their bounds", MsgType::throwErr, floor,
      msg("throw_err", {{"id", itemId(10)}, {"error", "blocked"}, {"message", "못 보냈어요"}}),
      msg("throw_err", {{"id", itemId(10)},
                        {"error", longName()},
                        {"message", worst_bytes::utf8(bounds::kSentenceGraphemes * 10, Heavy::marks)}})));
  out.append(frame("opened: an item nobody threw, opened by an id past 64 bits", MsgType::opened, floor,
                   msg("opened", {{"item", itemId(11)}, {"by", f}, {"room", c.room}}),
                   msg("opened", {{"item", itemId(11)}, {"by", kPast64}, {"room", kHuge}})));
  // "delivered" is a boolean in the ordinary message and a text in the worst, so this tests a
  // wrong type as well as a long value.
  out.append(frame("open_ack: an acknowledgement of nothing", MsgType::openAck, floor,
                   msg("open_ack", {{"id", itemId(12)}, {"delivered", true}}),
                   msg("open_ack", {{"id", sentence()}, {"delivered", sentence()}})));
  // Paired with the next frame. Dropping duplicates reduces this list to a single id but leaves
  // the next one, made of distinct ids, at its full length.
  out.append(frame("online: ids at ten times their bound, one repeated", MsgType::online, floor,
                   msg("online", {{"uids", Json::array({f})}}),
                   msg("online", {{"uids", ids(times(bounds::kUserIds, s), f, true)}}), 20));
  out.append(frame("online: distinct ids at ten times their bound", MsgType::online, floor,
                   msg("online", {{"uids", Json::array({f})}}),
                   msg("online", {{"uids", ids(times(bounds::kUserIds, s), f + 10, false)}}), 20));

  // ---- chats, with the conversation open ----
  out.append(frame("chat: its bound in ZWJ emoji into the open conversation", MsgType::chat, chats,
                   msg("chat", {{"id", chatId(1)}, {"conv", dm(c.me)}, {"from", f}, {"text", "안녕!"}}),
                   msg("chat", {{"id", chatId(2)},
                                {"conv", dm(c.me)},
                                {"from", f},
                                {"ts", kFarFuture},
                                {"text", worst_bytes::utf8(bounds::kChatCodePoints / 7, Heavy::emoji)}}),
                   200));
  // The chat bound counts code points while utf8() is given graphemes, hence the division by 16.
  // Multiplying by ten first keeps precision in whole numbers: a bound of 100 gives 1,000 / 16 =
  // 62 graphemes, where dividing first would give 60. The sender is the stranger, so the text
  // doesn't belong to the conversation on screen.
  out.append(
      frame("chat: its bound in marks, from a stranger into a conversation of its own", MsgType::chat, chats,
            msg("chat", {{"id", chatId(3)}, {"conv", dm(c.me)}, {"from", f}, {"text", "또 안녕!"}}),
            msg("chat", {{"id", chatId(4)},
                         {"conv", dm(c.me)},
                         {"from", stranger},
                         {"ts", kPast64},
                         {"text", worst_bytes::utf8(bounds::kChatCodePoints * 10 / 16, Heavy::marks)}}),
            200));
  out.append(frame("chatack: an acknowledgement of a chat nobody sent", MsgType::chatAck, chats,
                   msg("chatack", {{"id", chatId(5)}}),
                   msg("chatack", {{"id", sentence()}, {"ts", kPast64}})));
  out.append(frame("chatgot: by an id past 64 bits", MsgType::chatGot, chats,
                   msg("chatgot", {{"id", chatId(6)}, {"by", f}}),
                   msg("chatgot", {{"id", chatId(6)}, {"by", kPast64}})));
  out.append(
      frame("chat_err: a code and a message far past their bounds", MsgType::chatErr, chats,
            msg("chat_err", {{"id", chatId(7)}, {"error", "blocked"}, {"message", "못 보냈어요"}}),
            msg("chat_err", {{"id", chatId(7)},
                             {"error", longName()},
                             {"message", worst_bytes::utf8(bounds::kSentenceGraphemes * 10, Heavy::jamo)}})));
  // The ordinary "upTo" is 1,000 times the ordinary "createdAt" of an item, so a time can't be
  // copied from one kind of message to the other.
  out.append(frame("chatread: up to the end of time", MsgType::chatRead, chats,
                   msg("chatread", {{"by", f}, {"upTo", 1'700'000'000'000}, {"conv", dm(c.me)}}),
                   msg("chatread", {{"by", f}, {"upTo", kHuge}, {"conv", dm(c.me)}})));
  // The conversation is named by the friend's id here, whereas the chat frames, which come from
  // the friend, name it by the user's.
  out.append(
      frame("chatreadack: pending ids at ten times their bound", MsgType::chatReadAck, chats,
            msg("chatreadack", {{"conv", dm(f)}, {"upTo", 1}, {"pending", Json::array()}}),
            msg("chatreadack",
                {{"conv", dm(f)}, {"upTo", kHuge}, {"pending", ids(times(bounds::kUserIds, s), f, false)}}),
            20));
  out.append(frame("typing: in the open conversation, a thousand from different people", MsgType::typing,
                   chats, msg("typing", {{"from", f}, {"conv", dm(c.me)}}),
                   msg("typing", {{"from", stranger}, {"conv", conv(c.room)}})));

  // ---- rooms, friends and the account ----
  out.append(frame("refresh: of something unknown", MsgType::refresh, floor,
                   msg("refresh", {{"what", "nothing"}}), msg("refresh", {{"what", sentence()}})));
  // The used amount and the limit have opposite signs so that arithmetic on them goes wrong in two
  // ways: their difference is 2 x 10^308, which overflows to infinity, and their ratio is -1,
  // outside the range of a progress bar.
  out.append(frame("quota: every number at its extreme", MsgType::quota, floor,
                   msg("quota", {{"usedMB", 90.5}, {"limitMB", 100}, {"evicted", 3}}),
                   msg("quota", {{"usedMB", kRealMax}, {"limitMB", -kRealMax}, {"evicted", kHuge}})));
  out.append(
      frame("warn: a sentence far past its bound, a thousand in a row", MsgType::warn, floor,
            msg("warn", {{"text", "신고가 들어왔어요"}}),
            msg("warn", {{"text", worst_bytes::utf8(bounds::kSentenceGraphemes * 10, Heavy::emoji)}})));
  return out;
}

// The braces fill an Answer by position: name, ask, method, path, screen, ordinary, worst. A new
// field in the middle of that struct would shift them. Answers to the same path appear several
// times, because each is meant to be served by itself and not together with the others.
QList<Answer> answers(const Cast& c, const Scale& s) {
  const qint64 f = c.friend_;
  QList<Answer> out;
  // The status defaults to success; the refused sign-in passes 401 so that its heavy body is read
  // as an error.
  const auto json = [](const Json& j, int status = 200) { return FakeResponse::json(j, status); };

  {
    // Shared by two answers that wrap it differently: sign-in puts the record under "user" beside
    // a token of 65,536 characters, while /api/me returns it bare.
    Json heavy = user(c.me, Weight::beyond);
    heavy["id"] = c.me;
    out.append({"sign-in: the user's record at its worst", Ask::signIn, "POST", "/api/auth/login", "/",
                json({{"token", "tok"}, {"user", user(c.me, Weight::plain)}}),
                json({{"token", std::string(1 << 16, 't')}, {"user", heavy}})});
    // The refusal's words are shown on the sign-in form; signed in, this reads them as that form's ask does.
    out.append(
        {"sign-in: refused, its code and message at their bounds in heavy graphemes", Ask::signIn, "POST",
         "/api/auth/login", "/",
         FakeResponse::error(401, QStringLiteral("bad_login"), QStringLiteral("아이디나 비밀번호가 달라요")),
         json({{"error", name()}, {"message", sentence()}}, 401)});
    out.append({"me: the user's record at its worst", Ask::me, "GET", "/api/me", "/settings",
                json(user(c.me, Weight::plain)), json(heavy)});
  }
  {
    Json ordinary = Json::array();
    ordinary.push_back({{"id", c.room},
                        {"name", "연못"},
                        {"ownerId", c.me},
                        {"kind", "character"},
                        {"members", Json::array({user(c.me, Weight::plain), user(f, Weight::plain)})},
                        {"createdAt", 1'700'000'000}});
    // Many rooms with three small members each, so the cost comes from the number of rooms. The
    // ids run upward from the room on the floor, which therefore stays in the list, while the
    // members are the same three people throughout.
    Json many = Json::array();
    for (qsizetype i = 0; i < times(bounds::kRooms, s); ++i)
      many.push_back({{"id", c.room + i},
                      {"name", name(Heavy::jamo)},
                      {"ownerId", kHuge},
                      {"kind", "messenger"},
                      {"members", people(3, f, Weight::listed)},
                      {"createdAt", kFarFuture}});
    // The opposite case: one room with a long list of members. It keeps the id of the room on the
    // floor, so the screen at "/" has to show the crowd.
    Json crowded = Json::array();
    crowded.push_back({{"id", c.room},
                       {"name", "연못"},
                       {"ownerId", c.me},
                       {"kind", "character"},
                       {"members", people(times(bounds::kRoomMembers, s), f, Weight::listed)},
                       {"createdAt", kPast64}});
    out.append({"rooms: ten times their bound, names at theirs, times past the year 9999", Ask::rooms, "GET",
                "/api/rooms", "/rooms", json(ordinary), json(many)});
    out.append({"rooms: the room on the floor with members at ten times their bound", Ask::rooms, "GET",
                "/api/rooms", "/", json(ordinary), json(crowded)});
    // Each card shows its name and a card's worth of chips: every one of them at its bound in ZWJ emoji.
    Json emojiNamed = Json::array();
    // Truncates where times() rounds up, because these lists are meant to stay within their bound.
    // At a share of 0.1 a bound of 50 gives 5 rooms, but a bound below 10 would give none and
    // leave the answer empty.
    for (qsizetype i = 0; i < qsizetype(double(bounds::kRooms) * s.heavyLists); ++i) {
      Json members = Json::array();
      // The <= makes one member more than a card has chips for: with three chips there are four
      // members, so the card is full and also has someone left over.
      for (qsizetype m = 0; m <= bounds::kCardChips; ++m)
        members.push_back({{"id", f + m}, {"username", "u" + std::to_string(m)}, {"nickname", name()}});
      emojiNamed.push_back({{"id", c.room + i},
                            {"name", name()},
                            {"ownerId", f},
                            {"kind", "character"},
                            {"members", members},
                            {"createdAt", 1'700'000'000}});
    }
    out.append({"rooms: at their bound, names and members' nicknames at theirs in emoji joined by ZWJ",
                Ask::rooms, "GET", "/api/rooms", "/rooms", json(ordinary), json(emojiNamed)});
    // The same rooms as in the answer before, read again with the chat list open, since another
    // screen lays the names out in its own way.
    out.append({"rooms: at their bound, names in emoji joined by ZWJ, on the chat list", Ask::rooms, "GET",
                "/api/rooms", "/chats", json(ordinary), json(emojiNamed)});
  }
  {
    const Json ordinary{{"friends", Json::array({user(f, Weight::plain)})}};
    const qsizetype n = times(bounds::kPeople, s);
    // The offsets of n and 2n keep the lists from sharing an id. With a friend of id 7 and an n of
    // 100 they cover 7 to 106, 107 to 206 and 207 to 306.
    out.append({"friends: each list at ten times its bound", Ask::friends, "GET", "/api/friends", "/friends",
                json(ordinary),
                json({{"friends", people(n, f, Weight::listed)},
                      {"incoming", people(n, f + n, Weight::listed)},
                      {"outgoing", people(n, f + 2 * n, Weight::listed)}})});
    const qsizetype heavyPeople = qsizetype(double(bounds::kPeople) * s.heavyLists);
    out.append({"friends: at their bound, every name at its bound in heavy graphemes", Ask::friends, "GET",
                "/api/friends", "/friends", json(ordinary),
                json({{"friends", people(heavyPeople, f, Weight::heavy)}})});
    // Only the nickname is heavy and the username is plain, so the cost of the joined emoji shows
    // by itself, apart from the other texts that Weight::heavy brings.
    Json emojiNamed = Json::array();
    for (qsizetype i = 0; i < heavyPeople; ++i)
      emojiNamed.push_back({{"id", f + i}, {"username", "u" + std::to_string(i)}, {"nickname", name()}});
    out.append({"friends: at their bound, every nickname at its bound in emoji joined by ZWJ", Ask::friends,
                "GET", "/api/friends", "/friends", json(ordinary), json({{"friends", emojiNamed}})});
    // These records are as small as they can be, so their number can go ten times higher than in
    // the other lists. They have neither username nor nickname, which a reader must cope with when
    // it needs something to show.
    Json idOnly = Json::array();
    for (qsizetype i = 0; i < n * 10; ++i)
      idOnly.push_back({{"id", f + i}});
    out.append({"friends: a hundred times the bound of records without a name", Ask::friends, "GET",
                "/api/friends", "/friends", json(ordinary), json({{"friends", idOnly}})});
    // Starts at f + 10 so that the friend is not among the blocked, which would change how the
    // friend is treated elsewhere.
    out.append({"blocks: ten times their bound", Ask::blocks, "GET", "/api/blocks", "/settings",
                json({{"blocks", Json::array()}}), json({{"blocks", people(n, f + 10, Weight::listed)}})});
  }
  {
    Json warnings = Json::array();
    for (qsizetype i = 0; i < times(bounds::kWarnings, s); ++i)
      warnings.push_back({{"text", sentence(i % 2 ? Heavy::jamo : Heavy::emoji)}});
    // "storeNotice" changes its type between the two: false when there is no notice, an object
    // with its text when there is one.
    out.append({"notices: warnings at ten times their bound, a notice of heavy graphemes", Ask::notices,
                "GET", "/api/me/notices", "/", json({{"storeNotice", false}, {"retentionDays", 90}}),
                json({{"storeNotice", {{"on", true}, {"text", sentence()}}},
                      {"retentionDays", kHuge},
                      {"warnings", warnings}})});
  }
  {
    Json chats = Json::array(), items = Json::array();
    const qsizetype n = times(bounds::kSyncPage, s);
    for (qsizetype i = 0; i < n; ++i) {
      // The times are all equal, so sorting by "ts" can't tell these chats apart and their order
      // rests on something else, such as the id or the place in the list.
      chats.push_back({{"id", chatId(100 + i)},
                       {"conv", "d" + std::to_string(f)},
                       {"from", f},
                       {"text", worst_bytes::utf8(64, Heavy::emoji)},
                       {"ts", kHuge},
                       {"read", false}});
      // The recipients multiply with the page: with a page of 100 and a recipient bound of 50, a
      // scale of 10 gives 1,000 items of 500 ids, half a million in one answer. Keep that in mind
      // before raising either bound or the scale.
      items.push_back({{"id", itemId(100 + i)},
                       {"kind", "note"},
                       {"paper", worst_bytes::utf8(8, Heavy::emoji)},
                       {"text", worst_bytes::utf8(bounds::kNoteCodePoints / 7, Heavy::emoji)},
                       {"room", c.room},
                       {"from", f},
                       {"to", c.me},
                       {"createdAt", kFarFuture},
                       {"at", kHuge},
                       {"tos", ids(times(bounds::kRecipients, s), c.me, true)}});
    }
    // "more" stays false in the worst answer too, so the page ends the sync and what is weighed is
    // one page and not a chain of requests.
    out.append({"sync: a page of chats and items at ten times its bound", Ask::sync, "GET", "/api/sync",
                "/history", json({{"now", 2}, {"next", 2}, {"more", false}}),
                json({{"now", kHuge},
                      {"next", kHuge},
                      {"more", false},
                      {"chats", chats},
                      {"items", items},
                      {"usedMB", kRealMax},
                      {"limitMB", kRealMax}})});
  }
  {
    Json lib = Json::array(), gal = Json::array();
    for (qsizetype i = 0; i < times(bounds::kLibrary, s); ++i)
      lib.push_back({{"id", 100 + i},
                     {"name", name(Heavy::jamo)},
                     {"prov", name()},
                     {"src", name()},
                     {"charVersion", kHuge},
                     {"createdAt", kFarFuture}});
    for (qsizetype i = 0; i < times(bounds::kGalleryPage, s); ++i)
      gal.push_back({{"id", 100 + i},
                     {"name", name(Heavy::jamo)},
                     {"creator", {{"id", kHuge}, {"nickname", name()}}},
                     {"uses", kHuge}});
    out.append({"library: ten times its bound, names at theirs", Ask::library, "GET", "/api/me/library",
                "/character", json({{"items", Json::array()}, {"max", 30}}),
                json({{"items", lib}, {"max", kHuge}})});
    // The worst page also carries a "next" made of heavy text, which the ordinary one leaves out,
    // so a reader has to hold on to a marker it can't interpret.
    out.append({"gallery: a page at ten times its bound, names at theirs", Ask::gallery, "GET",
                "/api/gallery", "/character", json({{"items", Json::array()}}),
                json({{"items", gal}, {"next", sentence()}, {"admin", true}})});
  }
  {
    // The ids are "d0", "d1" and so on, and the picture answer at the end asks for d0, the first
    // drawing of this list.
    Json draws = Json::array();
    for (qsizetype i = 0; i < times(bounds::kDrawings, s); ++i)
      draws.push_back({{"id", "d" + std::to_string(i)}, {"createdAt", 1}});
    out.append({"draws: ten times their bound", Ask::draws, "GET", "/api/me/draws", "/",
                json({{"items", Json::array()}}), json({{"items", draws}, {"max", kHuge}})});
    // "frames" stays an empty object in both answers, so the weight lies in the statistics and not
    // in any strokes.
    Json info = Json::array();
    for (qsizetype i = 0; i < times(bounds::kStrokeFrames, s); ++i)
      info.push_back(
          {{"frame", sentence()}, {"drawMs", kRealMax}, {"strokeCount", kHuge}, {"pointCount", kHuge}});
    out.append({"strokes: statistics at ten times their bound", Ask::strokes, "GET",
                "/api/me/character/strokes", "/character", json({{"frames", Json::object()}}),
                json({{"frames", Json::object()}, {"info", info}, {"provenance", sentence()}})});
    // The urls are heavy text and not addresses, so the list can be read and cut but gives nothing
    // to connect to.
    Json servers = Json::array();
    for (qsizetype i = 0; i < times(bounds::kIceServers, s); ++i)
      servers.push_back({{"urls", sentence()}, {"username", sentence()}, {"credential", sentence()}});
    out.append({"ice: servers at ten times their bound", Ask::ice, "GET", "/api/rtc/ice", "/",
                json({{"iceServers", Json::array()}}), json({{"iceServers", servers}})});
  }
  {
    const QByteArray ordinary = worst_bytes::solidPng(240, 320);
    out.append({"a friend's character picture claiming 60,000 square", Ask::characterPng, "GET",
                QStringLiteral("/api/users/%1/character/stand.png").arg(f), "/friends",
                FakeResponse::bytes(ordinary, "image/png"),
                FakeResponse::bytes(worst_bytes::pngClaiming(s.claimedSide, s.claimedSide), "image/png")});
    // The ordinary picture is a JPEG and the worst a PNG, and the declared content type changes
    // with it, so the worst answer is large but consistent with itself.
    out.append({"an item's picture 5,792 square", Ask::itemImage, "GET",
                QStringLiteral("/api/items/%1/image").arg(QString::fromStdString(itemId(1))), "/history",
                FakeResponse::bytes(worst_bytes::jpeg(1'600, 1'200), "image/jpeg"),
                FakeResponse::bytes(worst_bytes::solidPng(s.bigSide, s.bigSide), "image/png")});
    out.append({"a saved drawing claiming 60,000 square", Ask::drawImage, "GET", "/api/me/draws/d0/image",
                "/", FakeResponse::bytes(worst_bytes::solidPng(512, 512), "image/png"),
                FakeResponse::bytes(worst_bytes::pngClaiming(s.claimedSide, s.claimedSide), "image/png")});
  }
  return out;
}

}  // namespace worst_shapes
