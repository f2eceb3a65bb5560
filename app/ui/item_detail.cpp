/*
 * Builds the large view of one stored item and runs it as a dialog. showItemDetail first opens a
 * received item that is still unopened, then fetches and decodes its picture, and only then looks
 * for the dialog host and hands it a finished ItemDetail. The card loads nothing itself: its
 * constructor picks a layout by kind, and closing goes through the Popup around it. Widgets can go
 * away while a coroutine waits, so the coroutines hold them by QPointer and share ownership of the
 * source.
 */
#include "app/ui/item_detail.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/launch.h"
#include "app/gfx/text_layout.h"
#include "app/scene/textures.h"
#include "app/ui/dialogs.h"
#include "app/ui/history_paint.h"
#include "app/ui/history_pictures.h"
#include "app/ui/overlay_host.h"
#include "app/ui/voice_row.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

namespace {

// In radians, about -1.7 degrees; Qt turns counter-clockwise for negative angles.
constexpr double kCaptionTurn = -0.03;
const QSize kDecodeBox(900, 1800);

// Paper (or a photo's frame) under its content, with a soft shadow; it lets every tap through.
class DetailCard : public QWidget {
 public:
  DetailCard(QRgb fill, const QMargins& inset, QWidget* parent = nullptr) : QWidget(parent), _fill(fill) {
    _box = new QVBoxLayout(this);
    // The extra 6, 2, 6 and 8 are the strip that paintEvent leaves around the face for the shadow.
    // The two sets must change together, or the content shifts against the paper.
    _box->setContentsMargins(inset + QMargins(6, 2, 6, 8));
    _box->setSpacing(0);
  }
  QVBoxLayout* box() const { return _box; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(6, 2, -6, -8);
    history_paint::softShadow(p, face, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(_fill));
    p.drawRoundedRect(face, 6, 6);
  }

 private:
  QRgb _fill;
  QVBoxLayout* _box;
};

// A picture fitted inside its width, as tall as its shape asks (within a square and a half).
class PictureBox : public QWidget {
 public:
  PictureBox(QImage image, QWidget* parent = nullptr) : QWidget(parent), _image(std::move(image)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    if (_image.isNull() || _image.width() == 0) return w * 3 / 4;
    // At width 300 an 800 × 600 picture asks for 225. One of 600 × 1500 would ask for 750 and is
    // held at 450.
    return std::min(int(std::ceil(double(w) * _image.height() / _image.width())), w * 3 / 2);
  }
  QSize sizeHint() const override { return QSize(300, heightForWidth(300)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    history_paint::fitted(p, _image, QRectF(rect()));
  }

 private:
  QImage _image;
};

// A photo's caption: centred, turned a little counter-clockwise; an empty one keeps its line.
class TurnedCaption : public QWidget {
 public:
  TurnedCaption(const QString& text, QWidget* parent = nullptr) : QWidget(parent), _text(text) {}
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return int(std::ceil(_layout(w).height())) + 6; }
  QSize sizeHint() const override { return QSize(300, heightForWidth(300)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const TextLayout l = _layout(width());
    // The origin moves to the middle before the turn, so the caption pivots about its own centre
    // and not about the widget's corner.
    p.translate(QRectF(rect()).center());
    p.rotate(kCaptionTurn * 180 / M_PI);
    l.paint(p, QPointF(-l.width() / 2, -l.height() / 2));
  }

 private:
  // Measuring and painting both go through here, so for the same width the reserved height matches
  // the drawn lines. An empty text is laid out as one space, which has the height of a line, and
  // the width is kept at 1 or more.
  TextLayout _layout(int w) const {
    TextStyle s;
    s.size = 15;
    s.colour = pal::c(history_paint::kCaption);
    s.height = 1.4;
    TextOptions o;
    o.maxWidth = std::max(1, w);
    o.align = Qt::AlignHCenter;
    return TextLayout(_text.isEmpty() ? QStringLiteral(" ") : _text, s, o);
  }
  QString _text;
};

// The label is created without a parent; adding it to a card's layout gives it one, and with it an
// owner.
WrapLabel* inkText(const QString& text, double size, QRgb ink, int weight = 400, double height = 1.6,
                   double opacity = 1) {
  TextStyle s;
  s.size = size;
  s.weight = weight;
  s.colour = pal::a(ink, opacity);
  s.height = height;
  return new WrapLabel(text, s);
}

}  // namespace

ItemDetail::ItemDetail(std::shared_ptr<HistorySource> source, StoredItem item, QImage picture,
                       QWidget* parent)
    : QWidget(parent), _source(std::move(source)), _item(std::move(item)), _picture(std::move(picture)) {
  setMaximumWidth(kMaxWidth);
  const QRgb paper = textures::parsePaper(_item.paper, _item.kind);
  const QRgb ink = textures::inkFor(paper);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  const ItemKind kind = _item.kind;
  // A drawing or photo whose picture is null matches no branch: the dialog then holds only the
  // buttons, and a photo's caption is left out as well.
  if (kind == ItemKind::voice) {
    auto* card = new DetailCard(paper, QMargins(20, 18, 20, 18), this);
    card->box()->addWidget(inkText(QStringLiteral("음성 쪽지"), 12, ink, 700, 0, 0.6));
    card->box()->addSpacing(10);
    _voice = new VoiceRow(_source->voice(), _item, ink, false, card);
    card->box()->addWidget(_voice);
    _texts << QStringLiteral("음성 쪽지");
    if (!_item.text.isEmpty()) {
      card->box()->addSpacing(10);
      card->box()->addWidget(inkText(_item.text, 15, ink));
      _texts << _item.text;
    }
    box->addWidget(card);
  } else if (kind == ItemKind::note) {
    auto* card = new DetailCard(paper, QMargins(22, 20, 22, 22), this);
    card->box()->addWidget(inkText(_item.text, 15.5, ink));
    _texts << _item.text;
    box->addWidget(card);
  } else if (kind == ItemKind::drawing && !_picture.isNull()) {
    auto* card = new DetailCard(paper, QMargins(12, 12, 12, 12), this);
    card->box()->addWidget(new PictureBox(_picture, card));
    box->addWidget(card);
  } else if (kind == ItemKind::photo && !_picture.isNull()) {
    auto* frame = new DetailCard(history_paint::kCream, QMargins(12, 12, 12, 10), this);
    frame->box()->addWidget(new PictureBox(_picture, frame));
    frame->box()->addSpacing(12);
    frame->box()->addWidget(new TurnedCaption(_item.text, frame));
    _texts << _item.text;
    box->addWidget(frame);
  }
  box->addSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addStretch(1);
  _close = new PaperButton(QStringLiteral("닫기"), this);
  _close->setSmall(true);
  _close->setAction([this] {
    // The popup is looked up on the tap, not in the constructor, because the card is built before
    // it is handed to the host.
    if (Popup* p = Popup::of(this)) p->maybeClose();
  });
  _delete = new PaperButton(QStringLiteral("보관함에서 지우기"), this);
  _delete->setSmall(true);
  _delete->setIcon(Icon::bin);
  _delete->setAction([this] { launch(_askDelete(), QStringLiteral("[history] 지우기")); });
  row->addWidget(_close);
  row->addWidget(_delete);
  row->addStretch(1);
  box->addLayout(row);
  box->addSpacing(4);
}

QStringList ItemDetail::texts() const {
  return _texts;
}

void ItemDetail::mousePressEvent(QMouseEvent* event) {
  // Only the left button arms a tap, though every press is accepted and goes no further up.
  _pressed = event->button() == Qt::LeftButton;
  event->accept();
}

void ItemDetail::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = _pressed && rect().contains(event->position().toPoint());
  _pressed = false;
  event->accept();
  // A press that is dragged off the card does not close it, nor does a tap while the delete
  // question is open.
  if (tap && !_asking)
    if (Popup* p = Popup::of(this)) p->maybeClose();
}

QCoro::Task<> ItemDetail::_askDelete() {
  // A second tap on the delete button while the question is open does nothing.
  if (_asking) co_return;
  _asking = true;
  QPointer<ItemDetail> self(this);
  // Copied before the wait: the card may be gone when the answer comes, and from then on its
  // members are reached only after checking self.
  const std::shared_ptr<HistorySource> source = _source;
  const QString id = _item.id;
  dialogs::ConfirmArgs args;
  args.title = QStringLiteral("지울까요?");
  args.text = QStringLiteral("이 폰 보관함에서 지워요. 되살릴 수 없어요.");
  args.no = QStringLiteral("그대로 둘래요");
  args.yes = QStringLiteral("지우기");
  args.destructive = true;
  // Checked by hand, not by alive(): a confirmed delete goes on even if the card closed meanwhile.
  const bool yes = co_await dialogs::confirm(this, args);
  if (self) self->_asking = false;
  if (!yes) co_return;
  // The delete is called while alive's arguments are evaluated, so a card that has already closed
  // cannot hold it back.
  co_await alive(self, source->deleteItem(id));
  if (Popup* p = Popup::of(self)) p->finish();
}

QCoro::Task<> history_screen::showItemDetail(QWidget* from, std::shared_ptr<HistorySource> source,
                                             StoredItem item) {
  QPointer<QWidget> caller(from);
  // Own items and those with an opening time skip this step.
  if (!item.mine() && item.openedAt == 0) co_await alive(caller, source->openFromHistory(item.id));
  QImage picture;
  if (!item.image.isEmpty() && item.kind != ItemKind::voice) {
    const std::optional<QByteArray> bytes = co_await alive(caller, source->image(item.id));
    // Missing or empty bytes leave the picture null, and the dialog is still opened.
    if (bytes && !bytes->isEmpty()) {
      // As a task: a bare QFuture is awaitable only by a coroutine itself, not through alive().
      auto decoding = qCoro(history_screen::decode(*bytes, kDecodeBox));
      picture = co_await alive(caller, decoding.waitForFinished());
    }
  }
  // Looked up only after the waits, when the caller may be gone; without a host the task ends and
  // shows nothing.
  OverlayHost* host = OverlayHost::of(caller);
  if (!host) co_return;
  PopupOptions options;
  options.bareWidth = ItemDetail::kMaxWidth;
  // The item and picture are moved into the card, so neither may be used below this line.
  Popup* popup = host->openDialog(new ItemDetail(source, std::move(item), std::move(picture)), options);
  co_await popup->result();
}
