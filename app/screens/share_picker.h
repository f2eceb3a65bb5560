// The two questions before a share starts: which kind (live or region), and for a live share which
// screen or window, from tiles with thumbnails.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include "app/screens/share_parts.h"
#include "app/ui/icons.h"

class QLabel;

// One answer of the kind chooser: an icon, a bold title and a grey line under it; the whole row taps.
class ShareKindOption : public QAbstractButton {
  Q_OBJECT
 public:
  ShareKindOption(Icon icon, QRgb iconColour, const QString& title, const QString& subtitle,
                  QWidget* parent = nullptr);
  QString title() const { return text(); }
  QString subtitle() const { return _subtitle; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Icon _icon;
  QRgb _iconColour;
  QString _subtitle;
};

namespace share_picker {

enum class ShareKind { live, region };
// The chooser's body: the live option, then the region option; each closes its popup with its
// ShareKind.
QWidget* kindChoices();
QList<ShareKindOption*> kindOptions(QWidget* choices);

}  // namespace share_picker

// The picker's content: the title, the sections of tiles and "취소". A tile closes its popup with the
// source's index in the list given (an int); "취소" closes it without an answer.
class SourcePickerPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kContentWidth = 680;
  static constexpr int kPad = 22;

  explicit SourcePickerPanel(const QList<share_parts::PickerSource>& sources, QWidget* parent = nullptr);

  QList<SourceTile*> tiles() const { return _tiles; }
  // The captions shown, in order ("화면", "창").
  QStringList captions() const;
  QAbstractButton* cancelButton() const { return _cancel; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<SourceTile*> _tiles;
  QList<QLabel*> _captions;
  QAbstractButton* _cancel;
};
