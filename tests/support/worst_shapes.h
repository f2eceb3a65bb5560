// The worst shape of every message the socket carries and every answer the API reads, built from the
// table of bounds, beside an ordinary one of the same kind: each list at a multiple of its bound, each text
// at its bound in the heaviest graphemes, each number and time at its extremes, each picture at the
// largest its header may claim, each id repeated. The sweep benchmark feeds them through a session with
// the screens that show them open; the sanitized tests feed the same shapes, smaller.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "app/core/json.h"
#include "app/core/kinds.h"
#include "tests/support/fake_server.h"

namespace worst_shapes {

// Who and where: the signed-in user, a friend in the room on the floor with them, and the room.
struct Cast {
  qint64 me = 0;
  qint64 friend_ = 0;
  qint64 room = 0;
};

// How large the worst shapes are: the sweep's lists run at ten times their bounds and its pictures at
// the sizes a server could really send; the sanitized tests' at a little past their bounds.
struct Scale {
  double lists = 10;                   // a list's length as a multiple of its bound
  int bigSide = 5'792;                 // a real picture's side past every bound (about 160 KB as one colour)
  int claimedSide = 60'000;            // what a header alone claims
  int frameW = 4'096, frameH = 3'072;  // a share frame past its bound
  double heavyLists = 1;               // a list of heavy names as a share of its bound
  static Scale sweep() { return {}; }
  static Scale small() { return {1.2, 2'100, 60'000, 1'400, 1'000, 0.1}; }
};

// What a person has open while it arrives: a route of the app.
struct Frame {
  QString name;  // what the row says of the worst shape
  MsgType type;
  QString screen;  // the route open meanwhile
  Json ordinary;
  Json worst;
  // How many of the worst in a row for the burst: a thousand, fewer for those of megabytes.
  int burst = 1'000;
  // Answers the server gives while it is handled (a picture a `char` message makes the app fetch),
  // ordinary and worst.
  QList<std::pair<QString, FakeResponse>> ordinaryGets, worstGets;
};

// What makes the app read an answer.
enum class Ask {
  signIn,  // POST /api/auth/login
  me,
  rooms,
  friends,
  blocks,
  notices,
  sync,
  library,
  gallery,
  draws,
  strokes,
  ice,
  characterPng,
  itemImage,
  drawImage,
};

struct Answer {
  QString name;  // what the row says of the worst shape
  Ask ask;
  QByteArray method;
  QString path;
  QString screen;
  FakeResponse ordinary;
  FakeResponse worst;
};

QList<Frame> frames(const Cast& cast, const Scale& scale);
QList<Answer> answers(const Cast& cast, const Scale& scale);

// Every kind of socket message, for a check that each has its shape.
QList<MsgType> messageKinds();

// A chat id and an item id of the right form, distinct by n.
std::string chatId(qint64 n);
std::string itemId(qint64 n);

}  // namespace worst_shapes
