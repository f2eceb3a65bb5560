// The server's side of characters for the fake server: the own character with its stroke record and
// pictures, the library and the public gallery, knowing the packaged preset ids as the real server does.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/json.h"
#include "tests/support/fake_server.h"

// What one user keeps: the current character's stroke record and pictures, and the library.
struct CharacterShelf {
  std::optional<Json> strokes;  // the current character's record as uploaded
  QList<Json> lib;
  // The current character's pictures; empty: they follow the record, the source or a plain figure.
  QByteArray stand, walk;
};

// Serves one user by default (the shelf is this object's own, tests set it up and read it); a server
// of many accounts gives `userOf` and `shelfOf` and passes its requests to `answer`.
struct Runtime;

class FakeCharacters : public CharacterShelf {
 public:
  // meOf: the signed-in user's record for a request (changed in place), none when nobody is.
  using MeOf = std::function<Json*(const FakeRequest&)>;
  // Answers every request no rule of the server matches.
  FakeCharacters(FakeServer& server, MeOf meOf);
  // Answers only what `answer` is given. userOf: any user's record by id (none when unknown).
  FakeCharacters(MeOf meOf, std::function<Json*(qint64)> userOf,
                 std::function<CharacterShelf&(qint64)> shelfOf);

  // The character, library and gallery routes; none for any other path.
  std::optional<FakeResponse> answer(const FakeRequest& r);
  // Told after a user's character changed (its version went up).
  std::function<void(qint64 uid)> changed;
  // Set: a saved record is drawn into the character's pictures, as the real server does; else a drawn
  // character shows a plain figure.
  Runtime* drawWith = nullptr;

  // ---- what the server holds; tests set it up and read it ----
  bool libHasMax = true;
  int libStatus = 200;                   // anything else: the library answers this error
  int libStrokesStatus = 200;            // likewise for an entry's stroke record
  QList<Json> gallery;                   // every published character; "mine" is told to each by its creator
  QSet<QPair<qint64, qint64>> reported;  // (reporter, gallery id)
  qint64 nextId = 100;
  qint64 nowSec = 1'700'000'000;

  // Records as the server sends them.
  Json libEntry(qint64 id, const QString& name, bool current = false, bool hasStrokes = true,
                const QString& src = {}, const QString& prov = QStringLiteral("drawn")) const;
  Json galleryEntry(qint64 id, const QString& name, qint64 uses, const QString& by = QStringLiteral("도토리"),
                    qint64 byId = 50) const;
  // A preset's record as the page uploads it: one empty layer over the preset in each frame.
  static Json presetRecord(const QString& id);
  // A record as the server gives it back: every frame carries the size.
  static Json stored(Json record);
  // A plain figure of a colour, 160 x 160.
  static QByteArray figurePng(const QColor& colour);

 private:
  struct Pictures {
    QByteArray stand, walk;
    QByteArray of(const QString& pose) const { return pose == QLatin1String("walk") ? walk : stand; }
  };
  std::optional<FakeResponse> _mine(const FakeRequest& r, Json& me, CharacterShelf& shelf);
  std::optional<FakeResponse> _library(const FakeRequest& r, Json& me, CharacterShelf& shelf);
  std::optional<FakeResponse> _gallery(const FakeRequest& r, Json& me, CharacterShelf& shelf);
  Pictures _current(const Json& me, const CharacterShelf& shelf) const;
  // Each frame's layers over their bases; none when the record cannot be read.
  std::optional<Pictures> _draw(const Json& record, const Json& me, const CharacterShelf& shelf) const;
  // Remembers how the current character looks and was drawn, under a new entry's id.
  void _keep(qint64 id, const Json& me, const CharacterShelf& shelf);
  static Json* _find(QList<Json>& list, qint64 id);
  static QByteArray _presetPng(const QString& id, const QString& pose);
  static FakeResponse _png(const QByteArray& bytes);
  // A packaged preset chosen by a number, so that pictures differ from entry to entry.
  static QString _presetFor(qint64 n);
  void _becomes(Json& me, const QString& name, const QString& prov, qint64 source, std::optional<Json> by);

  MeOf _meOf;
  std::function<Json*(qint64)> _userOf;
  std::function<CharacterShelf&(qint64)> _shelfOf;
  // What a library entry or a published character looked like when it was made, by its id.
  QHash<qint64, Pictures> _kept;
  QHash<qint64, Json> _keptStrokes;
};
