// What the character page holds apart from its widgets: the presets, the tile at work, the gallery's
// pages in their order, the user's published characters, the library card and the drawing's state.
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/core/api.h"
#include "app/core/models.h"
#include "app/screens/character_rules.h"

class LayerDoc;

namespace character_screen {

class CharacterModel {
 public:
  // The gallery's page size.
  static constexpr int kPage = 12;

  explicit CharacterModel(std::shared_ptr<LayerDoc> doc) : _doc(std::move(doc)) {}

  // ---- presets and the tile at work ----
  const QList<Preset>& presets() const { return _presets; }
  void setPresets(QList<Preset> presets) { _presets = std::move(presets); }
  // The tile whose action runs: "p:<preset id>", "g:<gallery id>" or "l:<library id>"; "" for none.
  QString busyKey() const { return _busy; }
  void setBusy(QString key) { _busy = std::move(key); }
  static QString presetKey(const QString& id) { return QStringLiteral("p:") + id; }
  static QString galleryKey(qint64 id) { return QStringLiteral("g:%1").arg(id); }
  static QString libKey(qint64 id) { return QStringLiteral("l:%1").arg(id); }

  // ---- the gallery ----
  QString sort() const { return _sort; }
  void setSort(QString sort) { _sort = std::move(sort); }
  const QList<GalleryChar>& gallery() const { return _gallery; }
  QString cursor() const { return _cursor; }
  bool galleryLoading() const { return _galleryLoading; }
  bool admin() const { return _admin; }
  bool moreShown() const { return !_cursor.isEmpty() && !_galleryLoading; }
  // A page is asked for: its query, or none while a load runs (a reset asked for then runs after it).
  std::optional<GalleryQuery> galleryLoadStarts(bool reset);
  // The answer to that query: kept while its order is still chosen; false when the list must be read
  // again, since a page of another order never joins it.
  bool galleryAnswered(const GalleryQuery& query, bool reset, const GalleryPage& page);
  // The load has ended, answered or not: true when the list is to be read again from its start.
  bool galleryLoadEnded(bool again);

  // ---- the user's published characters ----
  const QList<GalleryChar>& mine() const { return _mine; }
  void setMine(QList<GalleryChar> mine) { _mine = std::move(mine); }

  // ---- the library ----
  const LibState& lib() const { return _lib; }
  LibState& lib() { return _lib; }
  bool keeping() const { return _keeping; }
  void setKeeping(bool keeping) { _keeping = keeping; }
  // The entry became the character.
  void libUsed(const LibChar& entry);
  void libRenamed(const LibChar& entry);
  void libDeleted(qint64 id);

  // ---- the drawing ----
  const std::shared_ptr<LayerDoc>& doc() const { return _doc; }
  bool saving() const { return _saving; }
  void setSaving(bool saving) { _saving = saving; }
  // The drawing was saved as the character this visit: it may go to the gallery.
  bool justSaved() const { return _justSaved; }
  void setJustSaved(bool saved) { _justSaved = saved; }
  bool legacy() const { return _legacy; }
  void setLegacy() { _legacy = true; }
  bool baseBusy() const { return _baseBusy; }
  void setBaseBusy(bool busy) { _baseBusy = busy; }
  bool publishShown(const std::optional<User>& user, const QString& presetId) const;
  bool legacyShown(const std::optional<User>& user) const;

 private:
  QList<Preset> _presets;
  QString _busy;
  QString _sort = QStringLiteral("popular");
  QList<GalleryChar> _gallery;
  QString _cursor;
  bool _galleryLoading = false;
  bool _galleryResetWanted = false;  // a reset asked for while a load ran
  bool _admin = false;
  QList<GalleryChar> _mine;
  LibState _lib;
  bool _keeping = false;
  std::shared_ptr<LayerDoc> _doc;
  bool _saving = false;
  bool _justSaved = false;
  bool _legacy = false;
  bool _baseBusy = false;
};

}  // namespace character_screen
