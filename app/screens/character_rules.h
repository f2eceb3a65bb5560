// The character page's decisions that need no widget: the presets, titles and marks, date labels, the
// records a preset becomes, menus and the texts of refusals, and how library answers change the card.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/core/json.h"
#include "app/core/models.h"

namespace character_screen {

struct Preset {
  QString id;
  QString name;
  bool operator==(const Preset&) const = default;
};

// The packaged list, in file order; fails on a list that cannot be read.
QCoro::Task<QList<Preset>> loadPresets();
// The packaged frame of a preset ("stand" or "walk"), read anew on every call; no bytes when missing.
QFuture<QByteArray> presetPng(const QString& id, const QString& pose);

// The big title of the current character card.
QString title(const std::optional<User>& user, const QString& presetId);
// Whether the current character may go to the gallery.
bool publishable(const std::optional<User>& user, const QString& presetId);
// Whether a preset's tile carries the selected mark.
bool presetSelected(const std::optional<User>& user, const QString& presetId, const QString& id);
// The preset a library entry was made from: the rest of "preset:<id>", else "".
QString presetIdOfSrc(const QString& src);
// The stroke record that makes a preset the user's character: one empty layer per frame over the
// preset's pictures.
Json presetRecord(const QString& id);

// The short date of a library entry at `now` (local time): "", "오늘", "어제" (the previous calendar
// day), "3월 7일" in the current year, else "2023. 11. 2.". Above 10^12 the time is in milliseconds.
QString libDate(qint64 ts, const QDateTime& now);

enum class GalleryAction { use, edit, report, takeDown };
// The entries of a gallery character's menu: use, edit, then report for others' characters and take
// down for one's own or for an administrator.
QList<GalleryAction> galleryMenu(bool mine, bool admin);
// The toast of a refused publish.
QString publishRefusal(const ApiError& error);
// The toast of a refused action from a gallery character's menu.
QString galleryRefusal(const ApiError& error);
// The two lines under a gallery tile's name.
QString gallerySubtitle(const GalleryChar& item);

// The library card's state and what each answer does to it.
struct LibState {
  QList<LibChar> lib;
  qint64 max = 30;
  bool loading = true;
  bool unavailable = false;
  QString error;

  enum class Shown { error, loading, grid, empty };
  Shown shown() const;
  void answered(const LibraryPage& page);
  void failed(const ApiError& error);
  void failedOtherwise() { loading = false; }
  // Exactly the entry with id becomes the current one; order and every other field kept.
  void markCurrent(qint64 id);
  // The count beside the title: "3/30".
  QString count() const;
};

}  // namespace character_screen
