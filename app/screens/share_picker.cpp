/*
 * Builds the bodies of the two dialogs that precede a share: the rows for its kind, and the tiles
 * for what a live share captures. Neither body opens itself; share_ui puts them in a popup and
 * waits. A click looks up the popup around the clicked widget and finishes it with a typed answer,
 * a ShareKind or an int, which the waiting code reads back by that same type. Measuring and
 * painting an option row share one set of paddings and text styles, so a change to one has to
 * reach the other.
 */
#include "app/screens/share_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/gfx/text_layout.h"
#include "app/ui/flow_layout.h"
#include "app/ui/overlay_host.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

using share_parts::PickerSource;

namespace {

constexpr double kOptionIcon = 24;
constexpr double kOptionPad = 12;
constexpr double kOptionGap = 12;

TextStyle optionTitleStyle() {
  TextStyle s{QStringLiteral("Round"), 14.5, 800, pal::c(pal::ink)};
  s.height = 1.35;
  return s;
}
TextStyle optionSubStyle() {
  TextStyle s{QStringLiteral("Round"), 12.5, 400, pal::c(pal::muted)};
  s.height = 1.4;
  return s;
}
// The floor of 40 keeps the wrap width positive in a very narrow row: at width 80 the text would
// get 80 - 24 - 24 - 12 = 20, and is laid out at 40 instead.
TextOptions wrapTo(double width) {
  TextOptions o;
  o.maxWidth = std::max(40.0, width);
  return o;
}

}  // namespace

// ---- the kind chooser ----

ShareKindOption::ShareKindOption(Icon icon, QRgb iconColour, const QString& title, const QString& subtitle,
                                 QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _iconColour(iconColour), _subtitle(subtitle) {
  setText(title);
  setAccessibleName(title);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

// Measures with the same styles and wrap width as paintEvent(), or the text would not fit its row.
// At width 340 the text gets 340 - 24 - 24 - 12 = 280; texts 20 and 18 high make 20 + 2 + 18 = 40,
// so the row is 40 + 24 = 64 high. The icon sets the least height, 48.
int ShareKindOption::heightForWidth(int width) const {
  const double textW = width - 2 * kOptionPad - kOptionIcon - kOptionGap;
  const TextLayout t(text(), optionTitleStyle(), wrapTo(textW));
  const TextLayout s(_subtitle, optionSubStyle(), wrapTo(textW));
  return int(std::ceil(std::max(kOptionIcon, t.height() + 2 + s.height()) + 2 * kOptionPad));
}

QSize ShareKindOption::sizeHint() const {
  return QSize(340, heightForWidth(340));
}

void ShareKindOption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The outline is centred on the path, so the path is drawn in a little to keep the stroke from
  // being cut at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  p.setPen(QPen(pal::c(underMouse() ? pal::ink : pal::faint), metrics::outline));
  p.setBrush(pal::c(isDown() ? pal::highlight : pal::card));
  p.drawRoundedRect(box, 12, 12);
  const double textX = kOptionPad + kOptionIcon + kOptionGap;
  const double textW = width() - textX - kOptionPad;
  const TextLayout t(text(), optionTitleStyle(), wrapTo(textW));
  const TextLayout s(_subtitle, optionSubStyle(), wrapTo(textW));
  const double top = (height() - (t.height() + 2 + s.height())) / 2;
  icons::paint(p, _icon, QRectF(kOptionPad, (height() - kOptionIcon) / 2, kOptionIcon, kOptionIcon),
               pal::c(_iconColour));
  t.paint(p, QPointF(textX, top));
  s.paint(p, QPointF(textX, top + t.height() + 2));
}

QWidget* share_picker::kindChoices() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(metrics::inset.topGapSmall);
  col->setSpacing(8);
  const struct {
    Icon icon;
    QRgb colour;
    QString title, subtitle;
    ShareKind answer;
  } options[] = {
      {Icon::videocam, pal::accent, QStringLiteral("라이브 — 화면이나 창을 골라 영상으로"),
       QStringLiteral("부드럽게 보여요. 방 사람들이 캐릭터 머리 위에서 바로 봐요"), ShareKind::live},
      {Icon::crop, pal::ink, QStringLiteral("구역 사진 — 네모를 그려서"),
       QStringLiteral("초당 4장. 화면 일부만 딱 잘라 보여 줄 때"), ShareKind::region},
  };
  for (const auto& o : options) {
    auto* row = new ShareKindOption(o.icon, o.colour, o.title, o.subtitle, body);
    const ShareKind answer = o.answer;
    // The popup is looked up at the click, since the rows are built before the body is placed in
    // one. The answer must stay a ShareKind: shareButtonTap() asks for that type.
    QObject::connect(row, &QAbstractButton::clicked, row, [row, answer] {
      if (Popup* p = Popup::of(row)) p->finish(answer);
    });
    col->addWidget(row);
  }
  return body;
}

QList<ShareKindOption*> share_picker::kindOptions(QWidget* choices) {
  return choices ? choices->findChildren<ShareKindOption*>() : QList<ShareKindOption*>{};
}

// ---- the source picker ----

SourcePickerPanel::SourcePickerPanel(const QList<PickerSource>& sources, QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  // The extra 3 at the right and bottom is the strip paintEvent() leaves for the shadow: the
  // margins are 22, 22, 25 and 19.
  col->setContentsMargins(kPad, kPad, kPad + 3, kPad - 6 + 3);
  col->setSpacing(10);
  QLabel* title = ui::plainLabel(QStringLiteral("무엇을 보여 줄까요"), ui::roundFont(textstyle::sheetTitle),
                                 pal::ink, this);
  col->addWidget(title);

  // The sections hold indices into sources, not copies. With screens {1} and windows {0}, the
  // first tile shown answers 1, so the caller can index its own list whatever the display order.
  const share_parts::PickerSections sections = share_parts::splitSources(sources);
  auto section = [&](const QString& caption, const QList<int>& list) {
    // An empty section adds neither caption nor tiles, so captions() names only what is shown.
    if (list.isEmpty()) return;
    QLabel* c = ui::plainLabel(caption, ui::roundFont(textstyle::bodyHeavy), pal::muted, this);
    _captions << c;
    col->addWidget(c);
    auto* flow = new QWidget(this);
    auto* fl = new FlowLayout(flow, 8, 8);
    fl->setContentsMargins(metrics::inset.bottomGap);
    for (int index : list) {
      auto* tile = new SourceTile(sources[index], flow);
      connect(tile, &QAbstractButton::clicked, tile, [tile, index] {
        if (Popup* p = Popup::of(tile)) p->finish(index);
      });
      fl->addWidget(tile);
      _tiles << tile;
    }
    col->addWidget(flow);
  };
  section(QStringLiteral("화면"), sections.screens);
  section(QStringLiteral("창"), sections.windows);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(metrics::inset.topGap);
  row->addStretch(1);
  auto* cancel = new TextButton(QStringLiteral("취소"), pal::ink, this);
  connect(cancel, &QAbstractButton::clicked, cancel, [cancel] {
    if (Popup* p = Popup::of(cancel)) p->finish();
  });
  _cancel = cancel;
  row->addWidget(cancel);
  col->addLayout(row);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

QStringList SourcePickerPanel::captions() const {
  QStringList out;
  for (QLabel* c : _captions)
    out << c->text();
  return out;
}

int SourcePickerPanel::heightForWidth(int width) const {
  return layout()->heightForWidth(width);
}

QSize SourcePickerPanel::sizeHint() const {
  // 680 + 44 + 3 = 727, the width showSourcePicker() also gives the popup.
  const int w = kContentWidth + 2 * kPad + 3;
  return QSize(w, heightForWidth(w));
}

void SourcePickerPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath face;
  face.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -3.75, -3.75), metrics::dialog.radius,
                      metrics::dialog.radius);
  paper::paintFace(p, face, pal::card, metrics::dialog.shadow);
}
