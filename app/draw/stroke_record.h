// The JSON of strokes and layers that stroke records and drafts share, and the checks on reading it.
#pragma once

#include <QList>
#include <QString>

#include "app/core/json.h"
#include "app/core/models.h"
#include "app/draw/layer.h"

// Stroke JSON: "t" only for the eraser, "c" only for the pen, "w", "p", "d" when not empty, "s" when
// not 0.
Json strokeToJson(const RStroke& s);

// Reads a stroke; throws models::ReadError on a wrong type or a missing "w" or "p", and refuses
// what the editor never makes: more than 4000 points (or gaps), a width outside 1..1024 pixels,
// coordinates beyond the rasteriser's range. Checks come before any list is copied, so a hostile
// stroke costs next to nothing. A "t" other than 1 reads as the pen.
RStroke strokeFromJson(const Json& j);

// The text under key, or the fallback when absent; another type throws models::ReadError.
QString textField(const Json& obj, const char* key, const QString& fallback);

// Totals of one frame read from outside, against the fill caps with room for the stroke that may
// run past them; add() throws models::ReadError as soon as the frame goes over.
class FrameBudget {
 public:
  void add(const RStroke& s);
  std::int64_t points() const { return _points; }
  std::int64_t strokes() const { return _strokes; }
  std::int64_t work() const { return _work; }

 private:
  std::int64_t _points = 0, _strokes = 0, _work = 0;
};

// A list of stroke JSON, in order, each stroke counted against the budget when one is given; absent
// (null) is no strokes; anything but a list, or any stroke that fails, throws models::ReadError.
StrokeList strokeListFromJson(const Json& list, FrameBudget* budget = nullptr);

// One layer as recorded.
struct RLayer {
  QString name;
  bool vis = true;
  int op = 100;  // percent 0..100
  bool shared = false;
  QString src;
  StrokeList strokes = makeStrokeList();

  // "name", "vis", "op", "shared" and "src" only when they differ from the defaults; "strokes" always.
  Json toJson() const;
  // Defaults for absent keys; a wrong type fails. The name is trimmed and cut to 20 characters.
  // Strokes count against the budget when one is given.
  static RLayer fromJson(const Json& j, FrameBudget* budget = nullptr);
};

// One frame of a stored record: its layers, of which only the first five are read.
struct RFrameRecord {
  QList<RLayer> layers;

  // Requires integer "w" and "h", "frame" and "derived" texts or absent, "layers" a list of objects
  // or absent; the values of "w", "h", "frame" and "derived" are not used here.
  static RFrameRecord fromJson(const Json& j, FrameBudget* budget = nullptr);
};

// A layer name read from a record or draft (UTF-8): trimmed and cut like every name, looking at no
// more than its first 64 KB, so a huge name costs nothing.
QString layerNameFromUtf8(std::string_view utf8);

// Compact JSON as sent and stored; text that is not UTF-8 never stops the writer.
std::string compactJson(const Json& j);
