// The panel of a share viewer: a dark one for a live share (video), a paper one for a region share
// (pictures), each with a header of a dot, the title, the picture's size and a close button.
#pragma once

#include <QImage>
#include <QRgb>
#include <QString>
#include <QWidget>

class PictureBox;
class QAbstractButton;
class QLabel;
class VideoBox;
class ViewerDot;

class ShareViewerPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { live, region };

  struct LiveState {
    QString title;
    bool live = false;         // the dot is red, else grey
    bool hasRenderer = false;  // else the black box with its text
    QImage frame;
  };
  struct RegionState {
    QString title;
    bool hasFeed = false;  // the red dot and the size show
    int w = 0, h = 0;
    QImage picture;  // null: the grey text
  };

  explicit ShareViewerPanel(Kind kind, QWidget* parent = nullptr);

  void setLive(const LiveState& state);
  void setRegion(const RegionState& state);

  Kind kind() const { return _kind; }
  QString title() const;
  // "" when hidden.
  QString sizeText() const;
  bool dotShown() const;
  QRgb dotColour() const;
  QAbstractButton* closeButton() const { return _close; }
  VideoBox* video() const { return _video; }
  PictureBox* picture() const { return _picture; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind _kind;
  ViewerDot* _dot;
  QLabel* _title;
  QLabel* _size = nullptr;
  QAbstractButton* _close;
  VideoBox* _video = nullptr;
  PictureBox* _picture = nullptr;
};
