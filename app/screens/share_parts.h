// The pieces of the share controls that know nothing of the share services: the button's look, the tile
// placement and the viewers' titles, and the widgets that paint a picture, a video frame or a source.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/ui/icons.h"

class QPainter;

namespace share_parts {

// What the share button follows of the two shares.
struct ShareStatus {
  bool live = false;  // the own live share is on
  QString source;     // its source's name
  int viewers = 0;
  bool region = false;  // the own region share is sending
  int w = 0, h = 0;     // the region's size
  qint64 sent = 0;      // region pictures handed to the socket
};

struct ButtonLook {
  Icon icon = Icon::cast;
  QString tooltip;
  bool active = false;
};
ButtonLook buttonLook(const ShareStatus& s);

// The live tile's box over a head point (hx, hy) on a layer width wide.
QRectF tileRect(double hx, double hy, double width);
inline constexpr double kTileW = 160, kTileH = 96;

enum class Viewer { live, ownLive, region };
// Which viewer opens for a user: hasFeed = a live feed of that user is received.
Viewer chooseViewer(bool hasFeed, bool ownLiveOn, bool isOwn);

// The live viewer's title: hasRenderer false reads "ended", else live or connecting.
QString liveTitle(bool own, const QString& name, bool hasRenderer, bool live);
// The region viewer's title; hasFeed false reads "ended".
QString regionTitle(const QString& name, bool hasFeed);

// A capture source as the picker shows it.
struct PickerSource {
  QString id;
  QString name;
  bool window = false;  // else a screen
  QImage thumb;         // null: none
};
// The picker's two sections as indices into the list, in its order: screens, and windows with a title.
struct PickerSections {
  QList<int> screens, windows;
};
PickerSections splitSources(const QList<PickerSource>& all);
// A source's label: its name, "화면" when it has none.
QString sourceLabel(const PickerSource& s);

// image drawn into box: fit (whole, aspect kept) or cover (filled, cropped); never mirrored.
void paintImage(QPainter& p, const QRectF& box, const QImage& image, bool cover, bool smooth);
// A live tile: black box, video covering it, "연결 중…" when not live, the LIVE pill; box in p's space.
void paintTile(QPainter& p, const QRectF& box, const QImage& frame, bool live);
// The red pill with a white dot and "LIVE", its top left at at.
void paintLivePill(QPainter& p, const QPointF& at);

}  // namespace share_parts

// One choice of the source picker: a 16:9 thumbnail (a dark box with a screen icon when there is none)
// and the name under it in at most two lines.
class SourceTile : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kWidth = 200;
  explicit SourceTile(const share_parts::PickerSource& source, QWidget* parent = nullptr);
  const share_parts::PickerSource& source() const { return _source; }
  QString label() const { return share_parts::sourceLabel(_source); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF _thumbRect() const;
  share_parts::PickerSource _source;
  QImage _shown;  // the thumbnail cropped to 16:9 once
};

// A picture shown whole, aspect kept, with rounded corners; the text centred in grey when there is none.
class PictureBox : public QWidget {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent = nullptr);
  void setPicture(const QImage& picture);
  void setEmptyText(const QString& text);
  QImage picture() const { return _picture; }
  QString emptyText() const { return _empty; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _picture;
  QString _empty;
};

// A 16:9 video area: the frame fitted in, or black with a line of text.
class VideoBox : public QWidget {
  Q_OBJECT
 public:
  explicit VideoBox(QWidget* parent = nullptr);
  // hasVideo false shows the text on black.
  void setFrame(const QImage& frame, bool hasVideo);
  void setEmptyText(const QString& text);
  QImage frame() const { return _frame; }
  bool hasVideo() const { return _hasVideo; }
  QString emptyText() const { return _empty; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {640, 360}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _frame;
  bool _hasVideo = false;
  QString _empty;
};
