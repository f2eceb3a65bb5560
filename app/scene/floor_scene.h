// The floor scene: the observable model of a room's floor, its fixed-step frame and its painting.
#pragma once

#include <QByteArrayView>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/core/envelope.h"
#include "app/core/event_stream.h"
#include "app/core/kinds.h"
#include "app/gfx/text_layout.h"

class ArtWorker;
namespace paper_bg {
class Room;
}
class Clock;
class QPainter;
struct Runtime;

// One character position: x and y as fractions of the floor's width and height (y is the height of the
// feet above the floor line), a facing of 1 or -1 (0 from the wire keeps the facing), and a state.
struct ScenePos {
  double x = 0;
  double y = 0;
  int dir = 1;
  QString state = QStringLiteral("idle");
};

// An item handed to the scene. Positive handles come from Session, negative ones from pile throws.
struct SceneItem {
  int handle = 0;
  WireKind<ItemKind> kind;  // a note, drawing or photo
  int from = 0;
  int to = 0;
  QRgb paper = 0xFFFFF4C2;
  QString text;
  QImage image;
  bool mine = false;  // addressed to the local user
  QList<int> tos;     // all recipients when there are two or more
  std::optional<Envelope> envelope;
  int textLines = -1;  // a note's lines, when counted already (off the UI thread); -1: counted when made

  bool multi() const { return tos.size() > 1; }
};

// One item waiting in a friend's pile in front of the door.
struct PileItem {
  QString id;
  WireKind<ItemKind> kind;
  QRgb paper = 0;
  std::optional<Envelope> envelope;
};

// The streams through which the scene reports to the app, in this order. Reports are queued and published
// after the change that raised them (end of update, pointer release or cancel, the public operation).
struct SceneCallbacks {
  EventStream<ScenePos> onLocalPos;
  EventStream<int> onCharTap;     // user id
  EventStream<int> onItemOpen;    // item handle
  EventStream<int> onItemClosed;  // item handle
  EventStream<int> onSayTap;      // speaker id
  EventStream<int> onShareTap;    // user id
};

// A sprite sized for the floor; both frames are drawn through `bounds`.
struct CharLook {
  QImage stand, walk;  // walk null: none
  QRect bounds;
  double width = 50, height = 70;
};

// A character's two decoded frames and their common opaque bounds.
struct SpriteImages {
  QImage stand;
  QImage walk;  // null: none
  QRect bounds;
  bool isDefault = false;

  // Scaled to the target height, narrowed to at most 119 px wide.
  CharLook look(double targetHeight) const;
};

// Where the scene draws its random numbers: uniform in [0, 1).
struct RandomSource {
  virtual ~RandomSource() = default;
  virtual double next01() = 0;
};

namespace floor_scene {
class Floor;
class KeptFrame;
struct Char;
}  // namespace floor_scene

// Raised once at the end of every update, after the queued reports.
struct SceneChanged {};

class FloorScene {
 public:
  // The wall clock dates remote position samples; Session passes the time in ms masked with 0xffff as
  // the seed of the scene's own random choices.
  FloorScene(Runtime& runtime, int seed);
  ~FloorScene();
  FloorScene(const FloorScene&) = delete;
  FloorScene& operator=(const FloorScene&) = delete;

  SceneCallbacks callbacks;

  // Public for reading; only the scene writes them.
  double width = 360, height = 480, pixelRatio = 2;
  static constexpr double targetH = 70;
  int localId = 0;
  bool pressing = false;  // a press is in progress (desktop mode reads it)
  DoorStyle doorStyle = DoorStyle::door;

  // Frame.
  void resize(double width, double height, double pixelRatio);
  void update(double dt);        // steps of at most 1/30 s, then the queued reports, then SceneChanged
  void paint(QPainter& canvas);  // logical px, origin top left, floor line at y = height
  // The same over a room that covers the canvas, put down here (fitted by the caller). While the veil is
  // up, the room goes down veiled already and the veil only over what is painted under it; foldVeil false
  // puts the room down plain and veils it whole, as the plain paint does.
  // keep: the kept frame that paints on canvas (see KeptFrame), which then puts the room back only where
  // the last frame drew.
  void paint(QPainter& canvas, paper_bg::Room& room, bool foldVeil = true,
             floor_scene::KeptFrame* keep = nullptr);

  // Input.
  bool pointerDown(double x, double y);
  void pointerMove(double x, double y);
  void pointerUp(double x, double y);
  void pointerCancel();
  bool hitTest(double x, double y) const;

  // Characters.
  void setLocal(int userId, std::shared_ptr<const SpriteImages> sprite);  // nullptr: the default doll
  void setRemote(int userId, std::shared_ptr<const SpriteImages> sprite);
  void setName(int userId, const QString& name);
  // Online marks as offline while the user is not online.
  void setStatus(int userId, Status status, bool online = true);
  void updateRemote(int userId, const ScenePos& pos);
  void removeChar(int userId);
  void clearRemotes();
  void setCharGhost(int userId);
  bool charGhost(int userId) const;
  void showGhostTip(int userId);
  void setShare(int userId, const QImage& frame);
  void clearShare(int userId);
  bool say(int userId, const QString& text);
  void emote(int userId, Emote emote);

  // The live video layer reads head points and writes the boxes it lays out (QRectF() for none). No head
  // point for a user without a character on the floor, or whose character is behind the door.
  std::optional<QPointF> charHead(int userId) const;
  void setVideoRect(int userId, const QRectF& rect);

  // Door.
  void setCharDoor(int userId, bool inside);
  // How many more are behind the door than it holds as characters.
  void setDoorBeyond(int count);
  QString setDoorStyle(const QString& style);

  // Items and the stack.
  void throwItem(const SceneItem& item);
  void placeItem(const SceneItem& item);
  void peek(int handle);
  void opened(int handle);
  void removeItem(int handle);
  void clearItems();
  bool hasOpenItem() const;
  bool closeOpenItem();
  void openAll();

  // Piles.
  void setPile(int friendId, const QList<PileItem>& items);
  void throwPile(int myId, int friendId, const PileItem& item);
  void deliverPile(int friendId, const QStringList& itemIds);

  // The change notice: views repaint on it, Session follows the floor.
  [[nodiscard]] EventStream<SceneChanged>::Subscription listen(std::function<void(const SceneChanged&)> fn) {
    return _changed.listen(std::move(fn));
  }

  // Where item art is painted: at once by default; the app hands over a worker thread, so that an
  // arriving item shows a plain stand-in for a frame or two instead of holding up the frame.
  void setArtWorker(std::unique_ptr<ArtWorker> worker);

  // Test seams.
  void setRandomSource(std::unique_ptr<RandomSource> source);  // default: SceneRandom(seed)
  bool inStep() const;
  // The parts of the floor, for a test to read.
  const floor_scene::Floor& inspect() const { return *_floor; }

 protected:
  // For a test's probe: the floor inside, to read and to set up what no operation makes.
  floor_scene::Floor& model() { return *_floor; }
  const floor_scene::Floor& model() const { return *_floor; }

 private:
  floor_scene::Char* _charAt(double x, double y) const;
  floor_scene::Char* _shareAt(double x, double y) const;
  void _startDrag(floor_scene::Char& c);
  void _endDrag(floor_scene::Char& c);

  EventStream<SceneChanged> _changed;
  std::unique_ptr<floor_scene::Floor> _floor;
};

namespace sprite {

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One frame of a character: PNG or JPEG bytes within the character bound, decoded at the size the floor
// shows (premultiplied ARGB); throws DecodeError with the reason. Pure: any thread.
QImage decodePng(QByteArrayView bytes);
// The opaque bounds (alpha above 16); empty when nothing is opaque.
QRect alphaBounds(const QImage& image);
// None without stand bytes or when both frames are fully transparent; undecodable stand bytes throw
// DecodeError, an unusable walking frame is dropped. Both frames keep one scale. Pure: any thread.
std::shared_ptr<const SpriteImages> spriteFromPng(QByteArrayView stand, std::optional<QByteArrayView> walk,
                                                  bool isDefault = false);

}  // namespace sprite

namespace textures {

QRgb parsePaper(const QString& text, ItemKind kind);
QRgb inkFor(QRgb paper);

}  // namespace textures

namespace floor_scene {

// The status badge's crescent and the away mark's Z, centred on the origin.
QPainterPath statusMoonPath(double radius);
QPainterPath statusZPath(double size);

// A one-line label in "Round" weight 700, laid out without a width limit.
TextLayout pillText(const QString& text, QRgb colour, double size);

}  // namespace floor_scene

// The scene's start-up images.
struct SceneAssets {
  static QFuture<void> load();  // the same future to every caller
  static QImage paperGrain();   // null until loaded
  static QImage filmGrain();
};

// The default doll's frames, loaded once.
struct DefaultSprite {
  static QFuture<std::shared_ptr<const SpriteImages>> load();  // none is retried on the next call
  static std::shared_ptr<const SpriteImages> cached();         // what the last load made, or none
};
