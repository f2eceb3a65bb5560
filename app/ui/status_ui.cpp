/*
 * Shows a user's status as marks, tags, banners and hints, and lets it be changed through
 * StatusHooks. A click on a StatusRow reaches StatusPicker::_pick(), which awaits applyStatus(),
 * refreshes the rows and then calls onPicked; in showStatusSheet() that callback closes the sheet.
 * StatusMark and StatusTag can also paint without a widget, and DndHint draws its mark that way.
 * The hooks used here are checked before they are called, and without a status hook the current
 * status counts as online.
 */
#include "app/ui/status_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/core/models.h"
#include "app/gfx/text_layout.h"
#include "app/scene/floor_scene.h"
#include "app/ui/overlay_host.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

constexpr QRgb kMarkInk = 0xFF4A3A36;
constexpr QRgb kDndInk = 0xFF2B3E72;
constexpr QRgb kInvisibleInk = 0xFF5C667C;

// A label that lets taps through to the row it stands in.
QLabel* rowLabel(const QString& text, const QFont& font, QRgb colour, QWidget* parent) {
  QLabel* l = ui::plainLabel(text, font, colour, parent);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

class CheckMark : public QWidget {
 public:
  explicit CheckMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(20, 20);
    // The mark stands on a StatusRow, which has to get the click itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    icons::paint(p, Icon::checkCircle, QRectF(rect()), pal::c(pal::accent));
  }
};

}  // namespace

// ---- texts and actions ----

QRgb status_ui::statusColor(Status status) {
  // Online, and a value not listed, falls through to the last colour.
  switch (status) {
    case Status::online:
      break;
    case Status::away:
      return 0xFFE9DFC8;
    case Status::busy:
      return 0xFFD8412A;
    case Status::dnd:
      return 0xFF2B3E72;
    case Status::invisible:
      return 0xFFB9B1A2;
  }
  return 0xFF5BA14A;
}

// The kind makes no difference: the same sentence comes back for each.
QString status_ui::keepHint(ItemKind) {
  return QStringLiteral("보내 두면 상대가 접속할 때 도착해요.");
}

QString status_ui::withInvisibleNote(const QString& text, Status ownStatus) {
  if (ownStatus != Status::invisible) return text;
  return text + QLatin1Char('\n') +
         QStringLiteral("지금 숨김이라 그 사람에게는 내가 접속 안 한 것처럼 보여요");
}

QCoro::Task<> status_ui::applyStatus(StatusHooks hooks, Status status) {
  // Read before setStatus() runs, because afterwards the hook may already report the new status.
  const Status before = hooks.status ? hooks.status() : Status::online;
  if (hooks.setStatus) co_await hooks.setStatus(status);
  if (!hooks.toast) co_return;
  // Only going from invisible straight to online gets this message; from invisible to busy there
  // is none.
  if (before == Status::invisible && status == Status::online) {
    hooks.toast(QStringLiteral("숨김을 껐어요 — 이제 평소처럼 보여요"));
    co_return;
  }
  // Picking dnd while it is already on stays silent.
  if (status == Status::dnd && before != Status::dnd)
    hooks.toast(QStringLiteral("받는 것도 잠시 멈춰요 — 끄면 그동안 온 게 한꺼번에 도착해요"));
}

// Does nothing where no overlay host is found, and otherwise finishes with the popup's result. The
// hooks are taken by value, so they live in the coroutine for as long as it waits, and from isn't
// touched after the first wait.
QCoro::Task<> status_ui::showStatusSheet(QWidget* from, StatusHooks hooks) {
  OverlayHost* host = OverlayHost::of(from);
  if (!host) co_return;
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 4, 16, 20);
  col->setSpacing(4);
  col->addWidget(new SectionTitle(QStringLiteral("내 상태"), nullptr, body));
  // The callback runs after an awaited status change, by which time the sheet and its body may be
  // gone.
  QPointer<QWidget> guard(body);
  auto* picker = new StatusPicker(
      hooks,
      [guard] {
        // Looked up when the pick is done, not now: the body is handed to openSheet() only further
        // down.
        if (Popup* p = guard ? Popup::of(guard) : nullptr) p->maybeClose();
      },
      body);
  col->addWidget(picker);
  QLabel* note =
      ui::plainLabel(QStringLiteral("상태는 계정 하나에 하나예요 — PC 에서 바꿔도 이 기기에 같이 적용돼요."),
                     ui::roundFont(11.5), pal::muted, body);
  note->setWordWrap(true);
  col->addSpacing(6);
  col->addWidget(note);
  PopupOptions options;
  options.grabber = true;
  Popup* popup = host->openSheet(body, options);
  co_await popup->result();
}

// ---- StatusMark ----

StatusMark::StatusMark(Status status, double size, QWidget* parent)
    : QWidget(parent), _status(status), _size(size) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusMark::setStatus(Status status) {
  if (status == _status) return;  // repaints only for another status
  _status = status;
  update();
}

QSize StatusMark::sizeHint() const {
  // Rounded up, so a size of 12.5 takes a square of 13.
  const int s = int(std::ceil(_size));
  return QSize(s, s);
}

// All measures are shares of the radius, so the mark scales as a whole. In a square of 20 the
// radius is 10: a card-coloured disc of 10, the status colour at 8.4, and a ring 1.6 wide centred
// on 9.2, which covers 8.4 to 10 and so ends exactly at the edge. Online and busy get no sign on
// top. Callers find their painter as they left it, thanks to save() and restore().
void StatusMark::paint(QPainter& p, const QRectF& square, Status s) {
  const double r = square.width() / 2;
  const QPointF c = square.center();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::c(pal::card));
  p.drawEllipse(c, r, r);
  p.setBrush(pal::c(status_ui::statusColor(s)));
  p.drawEllipse(c, 0.84 * r, 0.84 * r);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(pal::a(kMarkInk, 0.5), 0.16 * r));
  p.drawEllipse(c, 0.92 * r, 0.92 * r);
  if (s == Status::dnd) {
    p.translate(c);
    // QPainter turns by degrees: -0.25 radians is about -14.3, counterclockwise on screen.
    p.rotate(-0.25 * 180 / M_PI);
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(pal::card));
    p.drawPath(floor_scene::statusMoonPath(0.56 * r));
  } else if (s == Status::away) {
    p.translate(c);
    p.setPen(QPen(pal::c(kMarkInk), 0.24 * r, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(floor_scene::statusZPath(1.05 * r));
  } else if (s == Status::invisible) {
    p.setPen(QPen(pal::c(pal::card), 0.3 * r, Qt::SolidLine, Qt::RoundCap));
    // y grows downwards, so this stroke runs from the lower left to the upper right.
    p.drawLine(c + QPointF(-0.45 * r, 0.45 * r), c + QPointF(0.45 * r, -0.45 * r));
  }
  p.restore();
}

void StatusMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The largest square that fits, centred, in case a layout gives the widget another shape.
  const double side = std::min(width(), height());
  paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), _status);
}

// ---- StatusTag ----

StatusTag::StatusTag(Status status, double size, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(5, 0, 0, 0);
  row->setSpacing(3);
  _mark = new StatusMark(Status::online, size, this);
  _name = ui::plainLabel(QString(), ui::roundFont(size, 700), pal::muted, this);
  row->addWidget(_mark, 0, Qt::AlignVCenter);
  row->addWidget(_name, 0, Qt::AlignVCenter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Calls _show() directly, as setStatus() would skip a status equal to the stored one and leave
  // the label and visibility unset.
  _show(status);
}

void StatusTag::setStatus(Status status) {
  if (status != _status) _show(status);
}

// Brings the mark, name, colour and visibility in line with s in one place; both the constructor
// and setStatus() go through it.
void StatusTag::_show(Status s) {
  _status = s;
  const bool shown = s != Status::online;
  _mark->setStatus(s);
  _name->setText(shown ? models::statusName(s) : QString());
  QPalette p = _name->palette();
  p.setColor(QPalette::WindowText, pal::c(s == Status::dnd ? kDndInk : pal::muted));
  _name->setPalette(p);
  // Online takes no room at all.
  setVisible(shown);
  setSizePolicy(shown ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
}

QString StatusTag::nameText() const {
  return _name->text();
}

// Must add up to the same distances as paint() and the widget's layout: 5 before the mark, the
// mark rounded up, 3 before the name. At size 11 that is 19 plus the width of the name.
double StatusTag::paintedWidth(Status s, double size) {
  if (s == Status::online) return 0;
  return 5 + std::ceil(size) + 3 +
         QFontMetricsF(ui::roundFont(size, 700)).horizontalAdvance(models::statusName(s));
}

// x is the left edge, with the gap of 5 still inside it, and cy the vertical middle of the line.
// Online paints nothing, matching the width of 0 from paintedWidth().
void StatusTag::paint(QPainter& p, double x, double cy, Status s, double size) {
  if (s == Status::online) return;
  const double mark = std::ceil(size);
  StatusMark::paint(p, QRectF(x + 5, cy - mark / 2, mark, mark), s);
  const QFont font = ui::roundFont(size, 700);
  const QString name = models::statusName(s);
  p.save();
  p.setFont(font);
  p.setPen(pal::c(s == Status::dnd ? kDndInk : pal::muted));
  const QFontMetricsF fm(font);
  // The extra pixel of width leaves slack for rounding, since drawText() clips to its rectangle.
  p.drawText(QRectF(x + 5 + mark + 3, cy - fm.height() / 2, fm.horizontalAdvance(name) + 1, fm.height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
  p.restore();
}

// ---- banners ----

StatusBanner::StatusBanner(Status status, std::function<void()> onOff, QWidget* parent)
    : QWidget(parent), _status(status) {
  // A status other than dnd gets the invisible wording and colours.
  const bool dnd = status == Status::dnd;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 7, 8, 7);
  row->setSpacing(8);
  row->addWidget(new StatusMark(status, 16, this), 0, Qt::AlignVCenter);
  _text = ui::plainLabel(dnd ? QStringLiteral("방해 금지 — 받는 것도 멈춰 있어요")
                             : QStringLiteral("지금 숨김이에요 — 친구에게는 접속 안 한 것처럼 보여요"),
                         ui::roundFont(12.5, 800), dnd ? kDndInk : kInvisibleInk, this);
  _text->setWordWrap(true);
  row->addWidget(_text, 1);
  _off = new PaperButton(QStringLiteral("끄기"), this);
  _off->setSmall(true);
  // The button only runs this callback; the banner neither changes the status nor hides itself.
  _off->setAction(std::move(onOff));
  row->addWidget(_off, 0, Qt::AlignVCenter);
}

QString StatusBanner::text() const {
  return _text->text();
}

void StatusBanner::paintEvent(QPaintEvent*) {
  const bool dnd = _status == Status::dnd;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pal::c(dnd ? kDndInk : kInvisibleInk), 1.3));
  p.setBrush(pal::c(dnd ? 0xFFEDECF6 : 0xFFECEDF0));
  // Inset by half the pen's 1.3, so the outline falls inside the widget instead of being cut at
  // its edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.65, 0.65, -0.65, -0.65), 12, 12);
}

DndBar::DndBar(std::function<void()> onOff, QWidget* parent)
    : StatusBanner(Status::dnd, std::move(onOff), parent) {}

InvisibleBar::InvisibleBar(std::function<void()> onOff, QWidget* parent)
    : StatusBanner(Status::invisible, std::move(onOff), parent) {}

// ---- DndHint ----

namespace {

constexpr double kHintMark = 13, kHintPadX = 10, kHintPadY = 6, kHintGap = 6;

// Shared by heightForWidth() and paintEvent(), so the measured height and the painted text wrap
// alike. A width of 320 leaves 320 - 20 - 13 - 6 = 281 for the text; the minimum of 10 keeps a
// very narrow widget from asking for a negative width.
TextLayout hintLayout(const QString& text, double width) {
  TextStyle style;
  style.size = 11;
  style.height = 1.3;
  style.colour = pal::c(kDndInk);
  TextOptions o;
  o.maxWidth = std::max(10.0, width - 2 * kHintPadX - kHintMark - kHintGap);
  o.maxLines = 2;
  return TextLayout(text, style, o);
}

}  // namespace

DndHint::DndHint(const QString& name, int count, bool inChat, QWidget* parent)
    : QWidget(parent), _name(name), _count(count), _inChat(inChat) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void DndHint::set(const QString& name, int count, bool inChat) {
  if (name == _name && count == _count && inChat == _inChat) return;
  _name = name;
  _count = count;
  _inChat = inChat;
  // Another text may wrap to another number of lines, so the layout has to ask for the height
  // again; update() alone would just repaint.
  updateGeometry();
  update();
}

QString DndHint::text(const QString& name, int count, bool inChat) {
  const QString sentence = inChat ? QStringLiteral("방해 금지예요 — 끄는 대로 도착해요")
                                  : QStringLiteral("방해 금지예요 — 보내 두면 끄는 대로 조용히 도착해요");
  // A count above one wins over the name: 3 starts the text with "3명이". After that comes the name,
  // and with neither the sentence speaks of no one in particular.
  if (count > 1) return QString::number(count) + QStringLiteral("명이 ") + sentence;
  if (!name.isEmpty()) return bidi::name(name) + QStringLiteral(" 님은 지금 ") + sentence;
  return QStringLiteral("지금 ") + sentence;
}

int DndHint::heightForWidth(int width) const {
  // The taller of text and mark plus 6 above and below: a text 28.6 high gives 40.6, rounded up to
  // 41.
  return int(std::ceil(std::max(hintLayout(text(), width).height(), kHintMark) + 2 * kHintPadY));
}

QSize DndHint::sizeHint() const {
  return QSize(320, heightForWidth(320));
}

void DndHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(0xFFEFEEF6));
  const TextLayout t = hintLayout(text(), width());
  const double y = (height() - t.height()) / 2;
  // Mark and text are each centred on the height, so they line up for one line as well as for two.
  StatusMark::paint(p, QRectF(kHintPadX, (height() - kHintMark) / 2, kHintMark, kHintMark), Status::dnd);
  t.paint(p, QPointF(kHintPadX + kHintMark + kHintGap, y));
}

// ---- StatusRow ----

StatusRow::StatusRow(Status status, QWidget* parent) : QAbstractButton(parent), _status(status) {
  setCursor(Qt::PointingHandCursor);
  // Makes the row repaint when the pointer enters or leaves, which paintEvent() needs for its
  // underMouse() test.
  setAttribute(Qt::WA_Hover);
  setAccessibleName(models::statusName(status));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 9, 10, 9);
  row->setSpacing(12);
  row->addWidget(new StatusMark(status, 20, this), 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  head->addWidget(rowLabel(models::statusName(status), ui::roundFont(14.5, 800), pal::ink, this));
  _until = rowLabel(QString(), ui::roundFont(11.5), pal::muted, this);
  _until->hide();
  head->addWidget(_until);
  head->addStretch(1);
  col->addLayout(head);
  QLabel* desc = rowLabel(models::statusDesc(status), ui::roundFont(11.5), pal::muted, this);
  desc->setWordWrap(true);
  col->addWidget(desc);
  row->addLayout(col, 1);
  _check = new CheckMark(this);
  _check->hide();
  row->addWidget(_check, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The end time shows only on the selected row, for a status that can have one and with a text
// given; otherwise the label is emptied and hidden, so an old time can't linger.
void StatusRow::set(bool selected, const QString& untilText) {
  _selected = selected;
  const bool until = selected && UserStatus::hasUntil(_status) && !untilText.isEmpty();
  _until->setText(until ? untilText : QString());
  _until->setVisible(until);
  _check->setVisible(selected);
  update();
}

QString StatusRow::untilText() const {
  // isHidden() rather than isVisible(), which would also be false while the row's window isn't
  // shown yet.
  return _until->isHidden() ? QString() : _until->text();
}

void StatusRow::paintEvent(QPaintEvent*) {
  // At rest the row paints no background of its own; a press tints it more strongly than hovering.
  if (!underMouse() && !isDown()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::a(pal::ink, isDown() ? 0.09 : 0.05));
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- StatusPicker ----

const QList<Status>& StatusPicker::rowStatuses() {
  // Away is left out, since the footer explains that it comes by itself. The list is built once,
  // so the returned reference stays valid.
  static const QList<Status> rows{Status::online, Status::busy, Status::dnd, Status::invisible};
  return rows;
}

StatusPicker::StatusPicker(StatusHooks hooks, std::function<void()> onPicked, QWidget* parent)
    : QWidget(parent), _hooks(std::move(hooks)), _onPicked(std::move(onPicked)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  for (Status s : rowStatuses()) {
    auto* row = new StatusRow(s, this);
    // s is captured by value because the loop variable is gone by the time of a click.
    connect(row, &QAbstractButton::clicked, this, [this, s] { _pick(s); });
    _rows.append(row);
    col->addWidget(row);
  }
  _footer = ui::plainLabel(QString(), ui::roundFont(11.5), pal::muted, this);
  _footer->setWordWrap(true);
  _footer->setContentsMargins(10, 6, 10, 0);
  col->addWidget(_footer);
  if (_hooks.changes) _hooks.changes(this, [this] { refresh(); });
  refresh();
}

QString StatusPicker::footer() const {
  return _footer->text();
}

Status StatusPicker::choiceFor(Status status) const {
  const Status current = _hooks.status ? _hooks.status() : Status::online;
  // Picking the status already on switches it off: busy while busy gives online, busy while dnd
  // gives busy. Online while online stays online.
  return status == current ? Status::online : status;
}

void StatusPicker::refresh() {
  const Status current = _hooks.status ? _hooks.status() : Status::online;
  const qint64 until = _hooks.until ? _hooks.until() : 0;
  // While the status is away no row matches, so none is checked and the footer alone tells of it.
  for (StatusRow* row : _rows) {
    const bool selected = row->status() == current;
    QString untilText;
    // An until of 0 means no end time; without a clock hook the text is left empty too.
    if (selected && until > 0 && _hooks.clock)
      untilText = status_ui::statusUntilText(until, LocalClock{*_hooks.clock, _hooks.zone});
    row->set(selected, untilText);
  }
  _footer->setText(current == Status::away
                       ? QStringLiteral("지금은 자리 비움이에요 — 화면을 만지면 바로 풀려요.")
                       : QStringLiteral("자리 비움은 10분 동안 아무것도 안 만지면 저절로 켜져요."));
}

void StatusPicker::_pick(Status status) {
  // Settled before anything is awaited, so a status change arriving meanwhile can't turn this
  // click into its opposite.
  const Status chosen = choiceFor(status);
  // Captures nothing on purpose: a coroutine lambda's captures live in the closure, which ends
  // with _pick(), while its parameters are copied into the coroutine and last until it finishes.
  auto run = [](QPointer<StatusPicker> self, StatusHooks hooks, Status chosen,
                std::function<void()> onPicked) -> QCoro::Task<> {
    // What follows uses self unchecked, so it relies on alive() not to carry on once the picker is
    // gone.
    co_await alive(self, status_ui::applyStatus(hooks, chosen));
    self->refresh();
    // Comes last because it may close the sheet that holds this picker; the function called is the
    // coroutine's own copy.
    if (onPicked) onPicked();
  };
  launch(run(this, _hooks, chosen, _onPicked), QStringLiteral("[status] pick"));
}
