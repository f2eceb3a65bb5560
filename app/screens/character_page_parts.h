// Small pieces the character page's cards share: the card around a body, grey hints, the bottom sheet of
// an entry's actions, and the tinted box of the legacy notice.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <any>

#include "app/ui/icons.h"

class PaperCard;
class QLabel;

namespace character_page {

// A paper card holding body.
PaperCard* cardOf(QWidget* body);
// A grey hint that wraps.
QLabel* hint(const QString& text);

struct SheetEntry {
  QString label;
  std::any value;  // what the sheet answers when this entry is chosen
  Icon icon = Icon::none;
  bool danger = false;
};
// A bottom sheet above `from`: a bold title, a grey line under it, then one row per entry. Answers the
// chosen entry's value, nothing when it was closed otherwise or there is no overlay host.
QCoro::Task<std::any> sheetMenu(QWidget* from, QString title, QString line, QList<SheetEntry> entries);

// A box tinted in the danger colour with a thick left edge: the legacy notice.
class NoticeBox : public QWidget {
  Q_OBJECT
 public:
  explicit NoticeBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace character_page
