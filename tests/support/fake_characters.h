// The server's side of characters for the fake server: the own character with its stroke record and
// pictures, the library and the public gallery, knowing the packaged preset ids as the real server does.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/json.h"
#include "tests/support/fake_server.h"

class FakeCharacters {
 public:
  // meOf: the signed-in user's record for a request (changed in place), none when nobody is.
  using MeOf = std::function<Json*(const FakeRequest&)>;
  FakeCharacters(FakeServer& server, MeOf meOf);

  // ---- what the server holds; tests set it up and read it ----
  std::optional<Json> strokes;  // the current character's record as uploaded
  QList<Json> lib;
  bool libHasMax = true;
  int libStatus = 200;         // anything else: the library answers this error
  int libStrokesStatus = 200;  // likewise for an entry's stroke record
  QList<Json> gallery;         // every published character, the user's own included
  QSet<qint64> reported;
  qint64 nextId = 100;
  qint64 nowSec = 1'700'000'000;

  // Records as the server sends them.
  Json libEntry(qint64 id, const QString& name, bool current = false, bool hasStrokes = true,
                const QString& src = {}, const QString& prov = QStringLiteral("drawn")) const;
  Json galleryEntry(qint64 id, const QString& name, qint64 uses, const QString& by = QStringLiteral("도토리"),
                    qint64 byId = 50, bool mine = false) const;
  // A preset's record as the page uploads it: one empty layer over the preset in each frame.
  static Json presetRecord(const QString& id);
  // A record as the server gives it back: every frame carries the size.
  static Json stored(Json record);
  // A plain figure of a colour, 160 x 160.
  static QByteArray figurePng(const QColor& colour);

 private:
  FakeResponse _route(const FakeRequest& r);
  FakeResponse _charPng(const Json& me, const QString& pose) const;
  static FakeResponse _presetPng(const QString& id, const QString& pose);
  // A packaged preset chosen by a number, so that pictures differ from entry to entry.
  static QString _presetFor(qint64 n);
  void _becomes(Json& me, const QString& name, const QString& prov, qint64 source, std::optional<Json> by);

  FakeServer& _server;
  MeOf _meOf;
};
