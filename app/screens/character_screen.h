// "/character": the page on which a user picks, keeps, shares and draws their character, and chooses the
// floor's door style. Its cards update in place; the page's work is split over character_*.cpp.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/core/models.h"
#include "app/screens/character_model.h"
#include "app/screens/character_rules.h"
#include "app/screens/screen_context.h"
#include "app/ui/paper_page.h"

class Anim;
class CharTile;
class EmptyNote;
class GalleryGrid;
class LayerBar;
class LayerDoc;
class MineList;
class PaperButton;
class PaperCard;
class QLabel;
class QVBoxLayout;
class Segments;
class Session;
class Spinner;
class TextButton;
class TileGrid;
class WalkPreview;
struct Runtime;

class CharacterScreen : public PaperPage {
  Q_OBJECT
 public:
  explicit CharacterScreen(const ScreenContext& ctx, QWidget* parent = nullptr);
  CharacterScreen(Session& session, Runtime& runtime, QWidget* parent = nullptr);
  ~CharacterScreen() override;

  // ---- what a person sees, for tests and the shell ----
  PaperCard* padCard() const { return _padCard; }
  // Whether the drawing card's canvas and tools are made: once it came into sight or was scrolled to.
  bool padMade() const { return _padBuilt(); }
  const character_screen::CharacterModel& model() const { return _model; }
  const QList<character_screen::Preset>& presets() const { return _model.presets(); }
  QString busyKey() const { return _model.busyKey(); }
  QString sort() const { return _model.sort(); }
  const QList<GalleryChar>& gallery() const { return _model.gallery(); }
  const QList<GalleryChar>& mine() const { return _model.mine(); }
  QString cursor() const { return _model.cursor(); }
  bool galleryLoading() const { return _model.galleryLoading(); }
  const character_screen::LibState& lib() const { return _model.lib(); }
  bool justSaved() const { return _model.justSaved(); }
  bool legacy() const { return _model.legacy(); }
  LayerDoc& doc() const { return *_model.doc(); }

  // ---- the library's and the gallery's actions, as their menus lead to them ----
  // How loading a library entry into the pad went: loaded, loaded without its base picture, no stroke
  // record to load (an old entry that is not the current one), or failed.
  enum class PadLoad { loaded, noBase, noRecord, failed };
  QCoro::Task<PadLoad> loadLibIntoPad(LibChar entry);
  QCoro::Task<bool> loadGalleryIntoPad(GalleryChar item);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ---- the page (character_screen.cpp) ----
  void _open();
  void _sync();
  void _toast(const QString& text, bool bad = false);
  QWidget* _buildCurrent();
  QWidget* _buildDoor();
  QWidget* _buildPresets();
  void _syncCurrent();
  void _syncDoor();
  void _syncPresets();
  void _pick(DoorStyle style);
  QCoro::Task<> _usePreset(character_screen::Preset preset);
  QCoro::Task<> _presetIntoPad(character_screen::Preset preset);

  // ---- the library (character_library.cpp) ----
  QWidget* _buildLibrary();
  void _syncLibrary();
  void _bindLibTile(CharTile* tile, int i);
  QCoro::Task<> _loadLibrary();
  QCoro::Task<> _keepCurrent();
  QCoro::Task<> _useLib(LibChar entry);
  QCoro::Task<> _libMenu(LibChar entry);
  QCoro::Task<> _editLib(LibChar entry);
  QCoro::Task<> _renameLib(LibChar entry);
  QCoro::Task<> _deleteLib(LibChar entry);

  // ---- the gallery and publishing (character_gallery.cpp) ----
  QWidget* _buildGallery();
  void _syncGallery();
  void _bindGalleryTile(CharTile* tile, int i);
  void _syncMine();
  QCoro::Task<> _loadGallery(bool reset = false);
  QCoro::Task<> _loadMine();
  QCoro::Task<> _useGallery(GalleryChar item);
  QCoro::Task<> _galleryMenu(GalleryChar item);
  QCoro::Task<> _takeDown(GalleryChar item);
  QCoro::Task<> _publish();

  // ---- the drawing card (character_pad.cpp) ----
  QWidget* _buildPad();
  void _watchPad();
  void _padIfInSight();
  void _ensurePad();
  bool _padBuilt() const { return _saveButton != nullptr; }
  void _hookDoc();
  void _unhookDoc();
  void _onDoc();
  void _syncPad();
  QCoro::Task<> _saveDrawing();
  QCoro::Task<> _loadMyStrokes();
  QCoro::Task<> _loadSelfBase();
  QCoro::Task<> _scrollToPad();

  Session& _session;
  AccountStore::Subscription _accountNotices;
  Runtime& _runtime;
  bool _opened = false;

  character_screen::CharacterModel _model;

  // ---- the widgets that follow the state ----
  WalkPreview* _curPreview = nullptr;
  QLabel *_curTitle = nullptr, *_curAuthor = nullptr, *_curHint = nullptr;
  PaperButton* _publishButton = nullptr;
  PaperButton *_doorButton = nullptr, *_shutterButton = nullptr;
  TileGrid* _presetGrid = nullptr;
  PaperCard* _libCard = nullptr;
  QLabel *_libCount = nullptr, *_libHint = nullptr, *_libErrorText = nullptr;
  QWidget* _libErrorRow = nullptr;
  PaperButton* _keepButton = nullptr;
  Spinner* _libSpinner = nullptr;
  GalleryGrid* _libGrid = nullptr;
  EmptyNote* _libEmpty = nullptr;
  Segments* _sortSwitch = nullptr;
  EmptyNote* _galleryEmpty = nullptr;
  GalleryGrid* _galleryGrid = nullptr;
  Spinner* _gallerySpinner = nullptr;
  PaperButton* _moreButton = nullptr;
  QWidget* _mineBox = nullptr;
  MineList* _mineList = nullptr;
  QLabel* _mineTitle = nullptr;
  PaperCard* _padCard = nullptr;
  QVBoxLayout* _padCol = nullptr;
  TextButton* _loadMineButton = nullptr;
  QWidget* _legacyBox = nullptr;
  PaperButton* _legacyButton = nullptr;
  Segments* _frameSwitch = nullptr;
  TextButton* _copyButton = nullptr;
  PaperButton* _saveButton = nullptr;
  std::unique_ptr<Anim> _scrollAnim;
};
