// The throw sheet's own controls: recipient chips, the paper row, the ruled note card, the level bars,
// the preview row of a recorded clip, the tiles of saved drawings and the photo's film box.
#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextEdit>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/state/session.h"
#include "app/ui/anim.h"
#include "app/ui/changes.h"
#include "app/ui/widgets.h"

class CharAvatar;
class QLabel;
class QLineEdit;
class QVBoxLayout;
struct PickedPhoto;
struct VoiceClip;

namespace throw_parts {

// The offered papers, the default first.
const QStringList& papers();
// Where the ruled lines of a card this high lie: 38, 61, 84, … while below height − 15.
QList<double> ruleYs(double height);
// The ruling's colour on a paper: towards blue on a light paper, towards white on a dark one.
QColor ruleColour(QRgb paper);
QColor marginColour(QRgb paper);

constexpr int kBars = 24;
constexpr double kBarRow = 28;
// Bar i (0..23) at an input level 0..1, kept inside its row.
double barHeight(double level, int i);

// "1600×1200 · 344KB": the size and the bytes rounded to whole kilobytes.
QString photoLine(const PickedPhoto& photo);
// The label of the recorder while it runs: "녹음 중 0:12 / 1:00".
QString recordingText(qint64 elapsedMs);

// A vertical list over the whole of box (or inside margins), its children this far apart.
QVBoxLayout* column(QWidget* box, int spacing, const QMargins& margins = {});

}  // namespace throw_parts

// Remembers what an input method is still composing in an editor, and commits it on demand, so that
// the last Korean syllable is part of the text that a throw takes.
class Composition : public QObject {
  Q_OBJECT
 public:
  explicit Composition(QWidget* edit);
  bool composing() const { return !_preedit.isEmpty(); }
  void commit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> _edit;
  QString _preedit;
};

// One member to throw at: the face with presence or status, the count still waiting for them, the name.
class RecipientChip : public QAbstractButton {
  Q_OBJECT
 public:
  RecipientChip(const MemberView& member, QWidget* parent = nullptr);
  void set(const MemberView& member, int pending, bool chosen);
  qint64 userId() const { return _member.user.id; }
  bool chosen() const { return _chosen; }
  int pending() const { return _pending; }
  QString name() const { return _member.user.displayName(); }
  QSize sizeHint() const override { return QSize(68, 76); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MemberView _member;
  CharAvatar* _avatar;
  int _pending = 0;
  bool _chosen = false;
  Anim _sel{this};
};

// "모두에게 (방 전체)": selected while every other member is chosen.
class AllChip : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AllChip(QWidget* parent = nullptr);
  void setAll(bool all);
  bool all() const { return _all; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool _all = false;
};

class PaperSwatch : public QAbstractButton {
  Q_OBJECT
 public:
  PaperSwatch(const QString& paper, QWidget* parent = nullptr);
  QString paper() const { return _paper; }
  void setChosen(bool chosen);
  bool chosen() const { return _chosen; }
  QSize sizeHint() const override { return QSize(36, 40); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _paper;
  bool _chosen = false;
  Anim _lift{this};
};

// "종이 " and the six swatches.
class PaperRow : public QWidget {
  Q_OBJECT
 public:
  explicit PaperRow(std::function<void(const QString&)> onPick, QWidget* parent = nullptr);
  void set(const QString& paper);
  QList<PaperSwatch*> swatches() const { return _swatches; }

 private:
  QList<PaperSwatch*> _swatches;
};

// The lined paper a note is written on; its editor sits on the lines.
class NoteCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMax = 500;
  explicit NoteCard(QWidget* parent = nullptr);
  void setPaper(QRgb paper);
  QRgb paper() const { return _paper; }
  QTextEdit* edit() const { return _edit; }
  QString text() const { return _edit->toPlainText(); }
  void setText(const QString& text);
  QString counterText() const;
  Composition* composition() const { return _ime; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _changed();
  void _layout();
  int _editHeight() const;

  QTextEdit* _edit;
  QLabel* _counter;
  Composition* _ime;
  QRgb _paper = 0xFFFFF4C2;
  QString _before;
  bool _limiting = false;
};

// The input level as 24 bars in a row 28 px high.
class LevelBars : public QWidget {
  Q_OBJECT
 public:
  explicit LevelBars(QWidget* parent = nullptr);
  void setLevel(double level);
  void setInk(QRgb ink);
  double shownLevel() const { return _level.value(); }
  // The bars' rectangles as drawn now.
  QList<QRectF> bars() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Anim _level{this};
  QRgb _ink = pal::ink;
};

// What the preview row needs of the one voice player.
struct PreviewHooks {
  std::function<QString()> playing;    // the id of the clip that plays, "" for none
  std::function<qint64()> positionMs;  // of the clip that plays
  std::function<void()> toggle;        // stops the preview while it plays, else plays it
  Changes changes;                     // the player's changes
};

// The recorded clip: a round play button in the ink and its time.
class PreviewRow : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kId = QStringLiteral("preview");
  PreviewRow(PreviewHooks hooks, QWidget* parent = nullptr);
  void set(qint64 durationMs, QRgb ink);
  bool playing() const;
  QString label() const;
  QRectF buttonRect() const { return QRectF(0, 0, 38, 38); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  PreviewHooks _hooks;
  qint64 _durationMs = 0;
  QRgb _ink = pal::ink;
};

// The round red button that starts a recording.
class RecordButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit RecordButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(82, 82); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One saved drawing in the strip: its picture (a spinner until it came), the pick's border, and the
// remove mark over its corner.
class DrawTile : public QAbstractButton {
  Q_OBJECT
 public:
  DrawTile(const QString& id, QWidget* parent = nullptr);
  QString id() const { return _id; }
  void set(const std::optional<QByteArray>& png, bool picked);
  bool picked() const { return _picked; }
  bool loaded() const { return !_image.isNull(); }
  // The drawing as read for the tile; null until it is, and when it was refused.
  const QImage& image() const { return _image; }
  bool refused() const { return _refused; }
  QAbstractButton* removeButton() const { return _remove; }
  QSize sizeHint() const override { return QSize(72, 72); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> _read(QByteArray png, int read);

  QString _id;
  QImage _image;
  QByteArray _png;
  int _reads = 0;  // the drawings given so far: only the last one's picture is taken
  bool _refused = false;
  bool _picked = false;
  QAbstractButton* _remove;
  Spin _spin{this};
};

// The photo's place: an undeveloped film while nothing is picked, else the photo in a print's frame.
class FilmBox : public QWidget {
  Q_OBJECT
 public:
  explicit FilmBox(QWidget* parent = nullptr);
  void set(const QImage& photo, bool picking);
  bool hasPhoto() const { return !_photo.isNull(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSizeF _photoSize(double width) const;
  QImage _photo;
  bool _picking = false;
  Spin _spin{this};
};

// A card filled with a paper colour, a light border and rounded corners, around one layout.
class PaperFill : public QWidget {
  Q_OBJECT
 public:
  explicit PaperFill(QWidget* parent = nullptr);
  void setPaper(QRgb paper);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRgb _paper = 0xFFFFF4C2;
};
