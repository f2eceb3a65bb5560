// One stored item large, in a dialog over the current screen: the whole note, the drawing or photo, or a
// voice message with its play row; viewing a received item opens it, and the item can be deleted here.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/ui/history_source.h"

class PaperButton;
class VoiceRow;

// The dialog's content; a tap on it outside its buttons and play button closes the dialog.
class ItemDetail : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 440;

  ItemDetail(std::shared_ptr<HistorySource> source, StoredItem item, QImage picture,
             QWidget* parent = nullptr);

  const StoredItem& item() const { return _item; }
  PaperButton* closeButton() const { return _close; }
  PaperButton* deleteButton() const { return _delete; }
  VoiceRow* voiceRow() const { return _voice; }
  // The texts shown, top to bottom.
  QStringList texts() const;
  bool showsPicture() const { return !_picture.isNull(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<> _askDelete();

  std::shared_ptr<HistorySource> _source;
  StoredItem _item;
  QImage _picture;
  PaperButton* _close;
  PaperButton* _delete;
  VoiceRow* _voice = nullptr;
  QStringList _texts;
  bool _pressed = false;
  bool _asking = false;
};

namespace history_screen {

// Opens the item's detail above from; completes when it has closed, or at once when from went away
// before it could show (a received item is marked opened all the same).
QCoro::Task<> showItemDetail(QWidget* from, std::shared_ptr<HistorySource> source, StoredItem item);

}  // namespace history_screen
