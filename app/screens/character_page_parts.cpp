/*
 * Draws and wires the small widgets the cards share. sheetMenu builds a heading, opens it as a
 * sheet through the overlay host, adds one SheetRow per entry and then suspends until the popup
 * has a result. A tapped row closes the popup with its entry's value, and that value is what the
 * caller's co_await yields. SheetRow and NoticeBox paint themselves with palette colours instead
 * of using child widgets.
 */
#include "app/screens/character_page_parts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/overlay_host.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace character_page {

PaperCard* cardOf(QWidget* body) {
  return new PaperCard(body);
}

QLabel* hint(const QString& text) {
  QLabel* label = ui::plainLabel(text, ui::roundFont(textstyle::caption), pal::muted);
  label->setWordWrap(true);
  return label;
}

namespace {

// One row of the sheet: icon and label, the whole width taking the tap.
class SheetRow : public QAbstractButton {
 public:
  SheetRow(const SheetEntry& entry, QWidget* parent) : QAbstractButton(parent), _entry(entry) {
    setText(entry.label);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
  }
  QSize sizeHint() const override { return QSize(240, 48); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(pal::c(pal::highlight));
      p.drawRoundedRect(QRectF(rect()).adjusted(8, 2, -8, -2), 10, 10);
    }
    const QColor ink = pal::c(_entry.danger ? pal::danger : pal::ink);
    // Centred vertically: in a row 48 high the icon's top is at 24 - 10 = 14 and its 20 pixels end
    // at 34.
    icons::paint(p, _entry.icon, QRectF(22, height() / 2.0 - 10, 20, 20), ink);
    p.setFont(ui::roundFont(textstyle::nameStrong));
    p.setPen(ink);
    p.drawText(QRectF(56, 0, width() - 68, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               text());
  }

 private:
  SheetEntry _entry;
};

}  // namespace

// The texts and entries are taken by value because the coroutine suspends while the sheet is open,
// when references to a caller's temporaries would dangle.
QCoro::Task<std::any> sheetMenu(QWidget* from, QString title, QString line, QList<SheetEntry> entries) {
  OverlayHost* host = OverlayHost::of(from);
  if (!host) co_return std::any();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(metrics::inset.menuSheet);
  col->setSpacing(0);
  auto* head = new QVBoxLayout;
  head->setContentsMargins(metrics::inset.menuHead);
  head->setSpacing(2);
  QLabel* name = ui::plainLabel(title, ui::roundFont(textstyle::heading), pal::ink);
  name->setWordWrap(true);
  head->addWidget(name);
  if (!line.isEmpty()) head->addWidget(ui::plainLabel(line, ui::roundFont(textstyle::caption), pal::muted));
  col->addLayout(head);
  Popup* popup = host->openSheet(content, PopupOptions{true, true});
  QPointer<Popup> guard(popup);
  // The rows come after openSheet because their click handlers need the popup they close.
  for (const SheetEntry& e : entries) {
    auto* row = new SheetRow(e, content);
    const std::any value = e.value;
    QObject::connect(row, &QAbstractButton::clicked, popup, [guard, value] {
      if (guard) guard->maybeClose(value);
    });
    col->addWidget(row);
  }
  co_return co_await popup->result();
}

NoticeBox::NoticeBox(QWidget* parent) : QWidget(parent) {}

void NoticeBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(box, pal::a(pal::danger, 0.08));
  // The clip cuts the square strip to the box's rounded left corners; without it the strip would
  // stick out there.
  p.setClipPath(box);
  p.fillRect(QRectF(0, 0, 4, height()), pal::c(pal::danger));
}

}  // namespace character_page
