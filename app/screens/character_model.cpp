// The character page's model: the gallery's paging over two orders and the library's answers.
#include "app/screens/character_model.h"

namespace character_screen {

// Gallery paging goes through three calls: galleryLoadStarts gives a query or none,
// galleryAnswered takes the page if the order is still the same, and galleryLoadEnded must follow
// even a failed load, or all later ones are refused. The lib methods bring the held list in line
// after a change on the server.
std::optional<GalleryQuery> CharacterModel::galleryLoadStarts(bool reset) {
  // One load at a time.
  if (_galleryLoading) {
    if (reset) _galleryResetWanted = true;
    return std::nullopt;
  }
  _galleryLoading = true;
  GalleryQuery query;
  query.sort = _sort;
  query.limit = kPage;
  query.cursor = reset ? QString() : _cursor;
  return query;
}

bool CharacterModel::galleryAnswered(const GalleryQuery& query, bool reset, const GalleryPage& page) {
  if (query.sort != _sort) return false;
  if (reset) _gallery.clear();
  _gallery.append(page.items);
  _cursor = page.next;
  _admin = page.admin;
  return true;
}

bool CharacterModel::galleryLoadEnded(bool again) {
  _galleryLoading = false;
  // The exchange stands left of || so that the wanted reset is cleared even when again is true;
  // the other way round it would stay and cause a second reading.
  return std::exchange(_galleryResetWanted, false) || again;
}

void CharacterModel::libUsed(const LibChar& entry) {
  _lib.markCurrent(entry.id);
  _justSaved = false;
  if (entry.prov == CharProv::legacy) _legacy = true;
}

void CharacterModel::libRenamed(const LibChar& entry) {
  for (LibChar& e : _lib.lib)
    if (e.id == entry.id) e = entry;
}

void CharacterModel::libDeleted(qint64 id) {
  _lib.lib.removeIf([&](const LibChar& e) { return e.id == id; });
}

bool CharacterModel::publishShown(const std::optional<User>& user, const QString& presetId) const {
  return publishable(user, presetId) || _justSaved;
}

bool CharacterModel::legacyShown(const std::optional<User>& user) const {
  return _legacy || (user && user->charProv == CharProv::legacy);
}

}  // namespace character_screen
