/*
 * Draws small controls that mostly show what their owner pushes in through setters, while clicks
 * go out as signals or callbacks and do not change the shown choice by themselves. Animated values
 * are read again at each paint, so a control glides from its old look to the new one. The note
 * card also works on its own content: it limits the text, sets the line heights and resizes itself
 * on every edit. Size hints, child geometry and painting share fixed pixel numbers, so these have
 * to change together. Drawings are read asynchronously, and a numbered read lets a late result be
 * dropped.
 */
#include "app/screens/throw_parts.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFormat>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/item_records.h"
#include "app/core/launch.h"
#include "app/scene/textures.h"
#include "app/services/photo_prep.h"
#include "app/ui/char_avatar.h"
#include "app/ui/picture_worker.h"
#include "app/ui/status_ui.h"
#include "app/ui/text_field.h"
#include "app/ui/tokens.h"

namespace {

// The pitch shared by the ruled lines, the editor's line height and the card's height. Keep it a
// whole number, since _editHeight() casts it to int, and move the first rule in ruleYs() along
// with it.
constexpr double kLine = 23;

// Mixes channel by channel: t = 0 gives from, t = 1 gives to. QColor::fromRgb ignores the alpha of
// a QRgb, so the result is opaque.
QColor blend(QRgb from, QRgb to, double t) {
  const QColor a = QColor::fromRgb(from), b = QColor::fromRgb(to);
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Weighted brightness from 0 (black) to 1 (white); the weights add up to 1 and alpha plays no
// part.
double luminance(QRgb c) {
  return (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0;
}

}  // namespace

// ---- pure parts ----

const QStringList& throw_parts::papers() {
  // Built once, at the first call. The order here is the order of the swatches, and these exact
  // strings are what a pick hands out and what PaperRow::set() compares.
  static const QStringList list{QStringLiteral("#fff4c2"), QStringLiteral("#ffffff"),
                                QStringLiteral("#ffd9d2"), QStringLiteral("#d8ecff"),
                                QStringLiteral("#dff3d6"), QStringLiteral("#eadcff")};
  return list;
}

// The first text line ends at 12 + 23 = 35, and its rule lies 3 px lower. The smallest card is
// 156.5 high inside its border, so c runs 35, 58, 81, 104, 127 and the rules lie at 38 to 130:
// five for six lines, none under the last.
QList<double> throw_parts::ruleYs(double height) {
  QList<double> out;
  for (double c = 35; c < height - 18; c += kLine)
    out << c + 3;
  return out;
}

QColor throw_parts::ruleColour(QRgb paper) {
  return luminance(paper) >= 0.45 ? blend(paper, pal::ruleTint, 0.22) : blend(paper, pal::white, 0.18);
}

// One tint serves light and dark papers alike, unlike the rules.
QColor throw_parts::marginColour(QRgb paper) {
  return blend(paper, pal::marginTint, 0.30);
}

// The factor 37 * i % 10 gives neighbouring bars uneven heights in a pattern that repeats every
// ten bars. At level 0 each bar is 4 high; at level 1 bar 0 gets 24 * 0.4 + 4 = 13.6, while bar 7
// would get 24 * 1.15 + 4 = 31.6 and is cut to 28.
double throw_parts::barHeight(double level, int i) {
  const double h = std::clamp(level, 0.0, 1.0) * 24 * ((37 * i % 10) / 12.0 + 0.4) + 4;
  return std::min(h, kBarRow);
}

// Rounds to the nearest kilobyte of 1024 bytes, so 352256 bytes read 344KB and anything under 512
// bytes reads 0KB.
QString throw_parts::photoLine(const PickedPhoto& photo) {
  const qint64 kb = qRound64(double(photo.bytes.size()) / 1024.0);
  return QStringLiteral("%1×%2 · %3KB").arg(photo.width).arg(photo.height).arg(kb);
}

// The 1:00 is fixed text; a longer elapsed time is not cut here.
QString throw_parts::recordingText(qint64 elapsedMs) {
  return QStringLiteral("녹음 중 ") + item_store::fmtDur(elapsedMs) + QStringLiteral(" / 1:00");
}

// The constructor installs the layout on box, so box must not have a layout yet.
QVBoxLayout* throw_parts::column(QWidget* box, int spacing, const QMargins& margins) {
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(margins);
  col->setSpacing(spacing);
  return col;
}

// ---- Composition ----

Composition::Composition(QWidget* edit) : QObject(edit), _edit(edit) {
  edit->installEventFilter(this);
}

// Only watches: the base class returns false, so the editor still gets the event. An event with an
// empty preedit, as at a commit, ends the composing state.
bool Composition::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _edit && event->type() == QEvent::InputMethod)
    _preedit = static_cast<QInputMethodEvent*>(event)->preeditString();
  return QObject::eventFilter(watched, event);
}

// First asks the platform to commit. If that delivers its event at once, the filter has emptied
// _preedit and the work is done; otherwise the syllable is put in by hand.
void Composition::commit() {
  if (!composing() || !_edit) return;
  QGuiApplication::inputMethod()->commit();
  if (!composing()) return;
  // The platform kept its syllable: it becomes text here, and the input method starts afresh.
  const QString syllable = _preedit;
  // The syllable had to be copied before this call, since a reset can send an empty preedit that
  // the filter would store over it.
  QGuiApplication::inputMethod()->reset();
  QInputMethodEvent done;
  done.setCommitString(syllable);
  // sendEvent() delivers before it returns, so the text is complete when commit() ends and the
  // caller can read it right away.
  QCoreApplication::sendEvent(_edit, &done);
  _preedit.clear();
}

// ---- RecipientChip ----

RecipientChip::RecipientChip(const MemberView& member, QWidget* parent)
    : QAbstractButton(parent), _member(member) {
  setCursor(Qt::PointingHandCursor);
  setText(member.user.displayName());
  _avatar = CharAvatar::user(member.user, 40, this);
  // Lets clicks on the face through to the button beneath it.
  _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Both comparisons look at the old values, so they come before the assignments. The picture is
// loaded anew only for a new charVersion, and the animation starts only when the choice changes,
// not at each refresh.
void RecipientChip::set(const MemberView& member, int pending, bool chosen) {
  if (member.user.charVersion != _member.user.charVersion)
    _avatar->set(member.user.id, member.user.charVersion);
  _member = member;
  setText(member.user.displayName());
  _pending = pending;
  if (_chosen != chosen) _sel.to(chosen ? 1 : 0, 150);
  _chosen = chosen;
  update();
}

// Centres the 40 px face: in the hinted width of 68 it spans x 14 to 54 and y 7 to 47, just above
// the name at 50. The mark and badge positions in paintEvent() count on this.
void RecipientChip::resizeEvent(QResizeEvent*) {
  _avatar->setGeometry((width() - 40) / 2, 7, 40, 40);
}

void RecipientChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = _sel.value();
  // The larger inset at the right and bottom leaves room for the shadow, which moves out by up to
  // 2.5 px.
  const QRectF face = QRectF(rect()).adjusted(2, 1, -4, -4);
  QPainterPath path;
  path.addRoundedRect(face, 12, 12);
  if (t > 0.01) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::ink, t));
    p.drawPath(path.translated(2.5 * t, 2.5 * t));
  }
  const QColor fill = blend(pal::white, pal::chosen, t);
  p.setBrush(fill);
  // The width follows t from 1.3 to 2, while the border colour, like the name's font below,
  // switches over at the halfway point.
  p.setPen(QPen(t > 0.5 ? pal::c(pal::ink) : pal::c(pal::faint), 1.3 + 0.7 * t));
  p.drawPath(path);

  // Presence or status at the face's lower right, the waiting count at its upper right.
  const QPointF corner(width() / 2.0 + 16, 7 + 36);
  if (_member.status == Status::online)
    StatusDot::paint(p, corner, 11, _member.online);
  else
    StatusMark::paint(p, QRectF(corner - QPointF(7, 7), QSizeF(14, 14)), _member.status);
  if (_pending > 0) {
    const QString n = widgets::badgeText(_pending);
    p.setFont(ui::roundFont(textstyle::microHeavy));
    // At least 16 wide, so one digit gives a round badge; longer counts widen it evenly around the
    // face's right edge.
    const double w = std::max(16.0, QFontMetricsF(p.font()).horizontalAdvance(n) + 9);
    const QRectF badge(width() / 2.0 + 20 - w / 2, 3, w, 16);
    p.setPen(QPen(pal::c(pal::white), 1.2));
    p.setBrush(pal::c(pal::accent));
    p.drawRoundedRect(badge, 8, 8);
    p.setPen(pal::c(pal::white));
    p.drawText(badge, Qt::AlignCenter, n);
  }
  p.setFont(ui::roundFont(t > 0.5 ? textstyle::footnoteHeavy : textstyle::footnoteSemibold));
  p.setPen(pal::c(pal::ink));
  const QRectF nameBox(face.left() + 4, 50, face.width() - 8, 18);
  const QString name = QFontMetricsF(p.font()).elidedText(text(), Qt::ElideRight, nameBox.width());
  // Marks stacked on a letter rise past the line: they stay below the face.
  p.setClipRect(QRectF(face.left(), nameBox.top() - 2, face.width(), face.bottom() - nameBox.top() + 2));
  p.drawText(nameBox, Qt::AlignCenter | Qt::TextSingleLine, name);
}

// ---- AllChip ----

AllChip::AllChip(QWidget* parent) : QAbstractButton(parent) {
  setText(QStringLiteral("모두에게 (방 전체)"));
  setCursor(Qt::PointingHandCursor);
}

void AllChip::setAll(bool all) {
  _all = all;
  update();
}

// paintEvent() keeps 31 px left of the text and 11 right of it, 42 in all. The other 2 cover the
// fraction that int() cuts off.
QSize AllChip::sizeHint() const {
  return QSize(int(QFontMetricsF(ui::roundFont(textstyle::captionHeavy)).horizontalAdvance(text())) + 44, 30);
}

void AllChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -3, -3);
  if (_all) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(pal::ink));
    p.drawRoundedRect(r.translated(2, 2), r.height() / 2, r.height() / 2);
  }
  p.setPen(QPen(pal::c(_all ? pal::ink : pal::faint), 1.4));
  p.setBrush(pal::c(_all ? pal::chip : pal::white));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  icons::paint(p, _all ? Icon::check : Icon::people, QRectF(r.left() + 9, r.center().y() - 8, 16, 16),
               pal::c(pal::ink));
  p.setFont(ui::roundFont(textstyle::captionHeavy));
  p.setPen(pal::c(pal::ink));
  p.drawText(r.adjusted(30, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- paper row ----

PaperSwatch::PaperSwatch(const QString& paper, QWidget* parent) : QAbstractButton(parent), _paper(paper) {
  setCursor(Qt::PointingHandCursor);
  setToolTip(paper);
  setAccessibleName(paper);
}

// Returns early so that repeated calls with the same state do not restart the lift.
void PaperSwatch::setChosen(bool chosen) {
  if (_chosen == chosen) return;
  _chosen = chosen;
  _lift.to(chosen ? 1 : 0, 120);
}

void PaperSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = _lift.value();
  // A chosen swatch rises by 3 px, from y 6 to 3; the hinted height of 40 holds both places and
  // the shadow.
  const QRectF sq(3, 6 - 3 * t, 30, 30);
  if (t > 0.01) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::ink, t));
    p.drawRoundedRect(sq.translated(2, 2), 7, 7);
  }
  p.setBrush(QColor::fromRgb(textures::parsePaper(_paper, ItemKind::note)));
  p.setPen(QPen(pal::c(pal::ink), 1.2 + 1.2 * t));
  p.drawRoundedRect(sq, 7, 7);
}

// A click only reports the paper through onPick, of which each swatch's slot keeps a copy. The
// mark moves when the owner calls set().
PaperRow::PaperRow(std::function<void(const QString&)> onPick, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addStretch(1);
  row->addWidget(
      ui::plainLabel(QStringLiteral("종이 "), ui::roundFont(textstyle::bodyStrong), pal::muted, this));
  for (const QString& paper : throw_parts::papers()) {
    auto* s = new PaperSwatch(paper, this);
    connect(s, &QAbstractButton::clicked, this, [onPick, paper] { onPick(paper); });
    row->addWidget(s);
    _swatches << s;
  }
  row->addStretch(1);
}

// Compares the strings exactly: "#FFF4C2" would not match "#fff4c2", and a paper outside the list
// leaves no swatch chosen.
void PaperRow::set(const QString& paper) {
  for (PaperSwatch* s : _swatches)
    s->setChosen(s->paper() == paper);
}

// ---- NoteCard ----

NoteCard::NoteCard(QWidget* parent) : QWidget(parent) {
  _edit = new QTextEdit(this);
  // Pasted text comes in without its formatting, which would break the fixed line height and the
  // paper's ink.
  _edit->setAcceptRichText(false);
  _edit->setFrameShape(QFrame::NoFrame);
  _edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _edit->viewport()->setAutoFillBackground(false);
  _edit->setAutoFillBackground(false);
  _edit->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
  // A default margin would push the text off the rules and add to the document height that
  // _editHeight() divides into lines.
  _edit->document()->setDocumentMargin(0);
  _edit->setFont(ui::roundFont(metrics::field.textFont));
  _edit->setPlaceholderText(QStringLiteral("접어서 던질 쪽지를 써요…"));
  _edit->setTabChangesFocus(true);
  _ime = new Composition(_edit);
  _counter = ui::plainLabel(QString(), ui::roundFont(metrics::field.counterFont), pal::lighter, this);
  _counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(_edit, &QTextEdit::textChanged, this, &NoteCard::_changed);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setPaper(_paper);
  // No text has changed yet, so this first run gives the empty paragraph its line height and sets
  // the counter and the card's height.
  _changed();
}

// The ink follows the paper, so the text and the hint (the same ink at 45%) are recoloured
// together with the card.
void NoteCard::setPaper(QRgb paper) {
  _paper = paper;
  QPalette pl = _edit->palette();
  const QColor ink = QColor::fromRgb(textures::inkFor(paper));
  pl.setColor(QPalette::Text, ink);
  QColor hint = ink;
  hint.setAlphaF(0.45f);
  pl.setColor(QPalette::PlaceholderText, hint);
  _edit->setPalette(pl);
  update();
}

// setPlainText() fires textChanged, so the limit applies here as well. It also leaves the cursor
// at the start, hence the move.
void NoteCard::setText(const QString& text) {
  _edit->setPlainText(text);
  _edit->moveCursor(QTextCursor::End);
}

// Counts through text_limit rather than QString::size(), which would count UTF-16 units.
QString NoteCard::counterText() const {
  return QStringLiteral("%1/%2").arg(text_limit::count(text())).arg(kMax);
}

// Runs after every change in a fixed order: limit the text, set the line heights, remember the
// result, then refit the card. _limiting stops the nested calls, since setPlainText() and
// mergeBlockFormat() fire textChanged again from inside.
void NoteCard::_changed() {
  if (_limiting) return;
  _limiting = true;
  const QString now = text();
  // _before is the text accepted last time, so the limit is worked out from the old and the new
  // text together. Blocks made by setPlainText() below still get their line height in the loop
  // that follows.
  const QString kept = text_limit::apply(_before, now, kMax);
  if (kept != now) {
    _edit->setPlainText(kept);
    _edit->moveCursor(QTextCursor::End);
  }
  // Every line stands on a rule: one fixed line height for every paragraph, pasted ones included.
  for (QTextBlock b = _edit->document()->begin(); b.isValid(); b = b.next()) {
    // Without this skip every keystroke would format every paragraph again.
    if (b.blockFormat().lineHeightType() == QTextBlockFormat::FixedHeight) continue;
    QTextCursor c(b);
    QTextBlockFormat f;
    f.setLineHeight(kLine, QTextBlockFormat::FixedHeight);
    c.mergeBlockFormat(f);
  }
  _before = text();
  _limiting = false;
  _counter->setText(counterText());
  // 12 above the editor, 8 below it and 18 for the counter: six lines give 12 + 138 + 8 + 18 =
  // 176, ten give 268.
  const int h = 12 + _editHeight() + 8 + 18;
  // minimumHeight() is checked too, because a card that merely happens to be h high is not fixed
  // to it yet.
  if (height() != h || minimumHeight() != h) setFixedHeight(h);
  // Placed directly, because an unchanged height brings no resize event and a hidden widget gets
  // its event later.
  _layout();
}

// Rounds up to whole lines; the 0.01 keeps a tiny excess in the division from adding a line. Seven
// lines are 161 / 23 = 7 and stay 7. Past ten lines the editor stops growing and scrolls, with its
// scroll bars hidden.
int NoteCard::_editHeight() const {
  const int lines = int(std::ceil(_edit->document()->size().height() / kLine - 0.01));
  return std::clamp(lines, 6, 10) * int(kLine);
}

void NoteCard::_layout() {
  const int h = _editHeight();
  // Starts at 26 to stay clear of the margin line at 19; the lower bound of 10 keeps the width
  // positive in a very narrow card.
  _edit->setGeometry(26, 12, std::max(10, width() - 26 - 14), h);
  _counter->setGeometry(0, 12 + h + 8 + 2, width() - 4, 14);
}

void NoteCard::resizeEvent(QResizeEvent*) {
  _layout();
}

void NoteCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The card ends above the counter's 18 px. The inset of 0.75 is half the border's width, so the
  // stroke is not cut at the widget's edge.
  const QRectF card = QRectF(0, 0, width(), 12 + _editHeight() + 8).adjusted(0.75, 0.75, -0.75, -0.75);
  QPainterPath path;
  path.addRoundedRect(card, 10, 10);
  p.fillPath(path, QColor::fromRgb(_paper));
  p.save();
  p.setClipPath(path);
  // Keeps the rules crisp. restore() brings antialiasing back and lifts the clip, which would
  // otherwise cut off the outer half of the border.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(throw_parts::ruleColour(_paper), 1));
  for (double y : throw_parts::ruleYs(card.height()))
    p.drawLine(QPointF(0, y), QPointF(width(), y));
  QPen margin(throw_parts::marginColour(_paper), 0);  // cosmetic: one device pixel
  p.setPen(margin);
  p.drawLine(QPointF(19, 0), QPointF(19, card.height()));
  p.restore();
  p.setPen(QPen(pal::c(pal::ink), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// ---- LevelBars ----

LevelBars::LevelBars(QWidget* parent) : QWidget(parent) {
  setFixedHeight(int(throw_parts::kBarRow));
}

// Clamps first, then glides: bars() reads the animated value, so the bars trail the input.
void LevelBars::setLevel(double level) {
  _level.to(std::clamp(level, 0.0, 1.0), 120);
}

void LevelBars::setInk(QRgb ink) {
  _ink = ink;
  update();
}

QSize LevelBars::sizeHint() const {
  return QSize(throw_parts::kBars * 6 - 3, int(throw_parts::kBarRow));
}

// Bars are 3 wide at a pitch of 6, and the last one has no gap after it: 24 * 6 - 3 = 141. In a
// widget 200 wide they start at 29.5.
QList<QRectF> LevelBars::bars() const {
  QList<QRectF> out;
  const double total = throw_parts::kBars * 6 - 3;
  const double x0 = (width() - total) / 2;
  for (int i = 0; i < throw_parts::kBars; ++i) {
    const double h = throw_parts::barHeight(_level.value(), i);
    out << QRectF(x0 + i * 6, (height() - h) / 2, 3, h);
  }
  return out;
}

void LevelBars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::a(_ink, 0.7));
  for (const QRectF& r : bars())
    p.drawRoundedRect(r, 1.5, 1.5);
}

// ---- PreviewRow ----

PreviewRow::PreviewRow(PreviewHooks hooks, QWidget* parent) : QWidget(parent), _hooks(std::move(hooks)) {
  setCursor(Qt::PointingHandCursor);
  // The row keeps no playing state of its own: the icon and label ask the hooks at each paint, so
  // a repaint is all a change needs.
  if (_hooks.changes) _hooks.changes(this, [this] { update(); });
}

void PreviewRow::set(qint64 durationMs, QRgb ink) {
  _durationMs = durationMs;
  _ink = ink;
  update();
}

// Another clip in the same player has a different id and leaves this row idle, as does a missing
// hook.
bool PreviewRow::playing() const {
  return _hooks.playing && _hooks.playing() == kId;
}

QString PreviewRow::label() const {
  if (!playing()) return item_store::fmtDur(_durationMs);
  const qint64 at = _hooks.positionMs ? _hooks.positionMs() : 0;
  return item_store::fmtDur(at) + QStringLiteral(" / ") + item_store::fmtDur(_durationMs);
}

QSize PreviewRow::sizeHint() const {
  return QSize(160, 38);
}

void PreviewRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgb(_ink));
  p.drawEllipse(buttonRect());
  icons::paint(p, playing() ? Icon::pause : Icon::play, buttonRect().adjusted(10, 10, -10, -10),
               pal::c(pal::white));
  p.setFont(ui::roundFont(textstyle::leadStrong));
  p.setPen(QColor::fromRgb(_ink));
  p.drawText(QRectF(50, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft, label());
}

// Acts on the left button's release. The whole 38 px square counts, corners outside the disc
// included, but the time beside it does not.
void PreviewRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && buttonRect().contains(event->position()) && _hooks.toggle)
    _hooks.toggle();
  update();
}

// ---- RecordButton ----

RecordButton::RecordButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("녹음"));
  setAccessibleName(QStringLiteral("녹음"));
}

void RecordButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pressed disc moves 2 px towards its shadow, which stays at 4, so the button seems to sink.
  const double sink = isDown() ? 2 : 0;
  const QRectF disc(1 + sink, 1 + sink, 76, 76);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::c(pal::ink));
  p.drawEllipse(QRectF(4, 4, 76, 76));
  p.setBrush(pal::c(pal::accent));
  p.setPen(QPen(pal::c(pal::ink), 2));
  p.drawEllipse(disc);
  icons::paint(p, Icon::mic, disc.adjusted(22, 22, -22, -22), pal::c(pal::white));
}

// ---- DrawTile ----

namespace {

// Adds no signals or slots, so it needs no Q_OBJECT; callers see it as a plain QAbstractButton.
class RemoveMark : public QAbstractButton {
 public:
  explicit RemoveMark(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("지우기"));
    setAccessibleName(QStringLiteral("지우기"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal::c(pal::white), 1.2));
    p.setBrush(pal::c(pal::ink));
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    icons::paint(p, Icon::close, QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5), pal::c(pal::white));
  }
};

}  // namespace

DrawTile::DrawTile(const QString& id, QWidget* parent) : QAbstractButton(parent), _id(id) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(id);
  _remove = new RemoveMark(this);
  // Reaches past the drawing's upper right corner, up to the tile's hinted width of 72. As a child
  // button it takes its own clicks, so removing does not also pick.
  _remove->setGeometry(52, 0, 20, 20);
  _spin.setOn(true);
}

// An absent png keeps the picture there is, and equal bytes are not read again. For new bytes the
// old result is cleared before the read starts, so nothing here can overwrite its outcome.
void DrawTile::set(const std::optional<QByteArray>& png, bool picked) {
  if (png && *png != _png) {
    _png = *png;
    _image = QImage();
    _refused = false;
    launch(_read(*png, ++_reads), QStringLiteral("[throw] 그림 읽기"));
  }
  _spin.setOn(_image.isNull() && !_refused);
  _picked = picked;
  update();
}

// png is taken by value, so the coroutine holds its own copy while it is suspended.
QCoro::Task<> DrawTile::_read(QByteArray png, int read) {
  // On the kit's worker within a drawing's bound, at twice the tile for screens of two device pixels to
  // one; the spinner turns until then. A refused drawing leaves the tile empty.
  constexpr int kShown = 2 * 56;
  const picture_read::Read done =
      co_await alive(this, picture_worker::read(png, bounds::kThrownDrawing, QSize(kShown, kShown)));
  // Checked before any member is written: if drawing 1 is still being read when set() brings
  // drawing 2, _reads is 2 and the result of read 1 is dropped.
  if (read != _reads) co_return;  // another drawing took the tile meanwhile
  _image = done.image;
  _refused = !done;
  _spin.setOn(_image.isNull() && !_refused);
  update();
}

void DrawTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF tile(2, 6, 64, 64);
  QPainterPath path;
  path.addRoundedRect(tile, 10, 10);
  p.fillPath(path, pal::c(pal::white));
  if (!_image.isNull()) {
    p.save();
    p.setClipPath(path);
    // The inset of 4 leaves 56 of the 64 px for the drawing, the size that kShown doubles to 112.
    CharAvatar::paintFitted(p, _image, tile.adjusted(4, 4, -4, -4));
    p.restore();
  } else {
    paper::paintSpinner(p, tile.center(), 18, 2, pal::c(pal::muted), _spin.nowMs());
  }
  p.setPen(QPen(pal::c(_picked ? pal::ink : pal::faint), _picked ? 2 : 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// ---- FilmBox ----

FilmBox::FilmBox(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FilmBox::set(const QImage& photo, bool picking) {
  // True for any change of size, smaller ones too: heightForWidth() depends on the photo's
  // proportions, so the layout has to ask again.
  const bool grew = photo.size() != _photo.size();
  _photo = photo;
  _picking = picking;
  _spin.setOn(picking && photo.isNull());
  if (grew) updateGeometry();
  update();
}

// Fits the photo into width - 40 by 260, enlarging it at most four times. At width 300 a 1600×1200
// photo is scaled by 260 / 1600 to 260×195, and a 20×10 one becomes 80×40. The null check also
// prevents a division by zero.
QSizeF FilmBox::_photoSize(double width) const {
  if (_photo.isNull()) return {};
  const double maxW = std::max(40.0, width - 40), maxH = 260;
  const double s = std::min({maxW / _photo.width(), maxH / _photo.height(), 1.0 * 4});
  return QSizeF(_photo.width() * s, _photo.height() * s);
}

int FilmBox::heightForWidth(int width) const {
  if (_photo.isNull()) return 150;
  // The print adds 10 above the photo and 34 below it; the last 6 are for the space around the
  // frame.
  return int(_photoSize(width).height() + 10 + 34 + 6);
}

QSize FilmBox::sizeHint() const {
  return QSize(300, heightForWidth(300));
}

void FilmBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (_photo.isNull()) {
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(pal::c(pal::ink), 1.5));
    p.setBrush(pal::c(pal::film));
    p.drawRoundedRect(box, 6, 6);
    if (_picking) {
      paper::paintSpinner(p, box.center(), 26, 2.5, pal::c(pal::white), _spin.nowMs());
      return;
    }
    p.setPen(pal::c(pal::filmText));
    p.setFont(ui::roundFont(textstyle::leadStrong));
    p.drawText(box.adjusted(0, 0, 0, -22), Qt::AlignHCenter | Qt::AlignBottom,
               QStringLiteral("아직 안 나온 필름이에요"));
    p.setFont(ui::roundFont(textstyle::note));
    p.drawText(box.adjusted(0, box.height() / 2 + 4, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("사진을 골라 주세요"));
    return;
  }
  const QSizeF ph = _photoSize(width());
  const QRectF frame((width() - ph.width() - 20) / 2, 1, ph.width() + 20, ph.height() + 44);
  p.setPen(Qt::NoPen);
  // The widest layer goes first and the narrower ones over it. Layer i spreads i px to each side
  // and 2 * i below the frame.
  for (int i = 3; i >= 1; --i) {
    p.setBrush(pal::c(pal::photoShadow));
    p.drawRoundedRect(frame.translated(0, i).adjusted(-i, 0, i, i), 3 + i, 3 + i);
  }
  p.setBrush(pal::c(pal::photoPaper));
  p.setPen(QPen(pal::c(pal::faint), 1));
  p.drawRoundedRect(frame, 3, 3);
  p.drawImage(QRectF(frame.left() + 10, frame.top() + 10, ph.width(), ph.height()), _photo);
}

// ---- PaperFill ----

PaperFill::PaperFill(QWidget* parent) : QWidget(parent) {}

void PaperFill::setPaper(QRgb paper) {
  _paper = paper;
  update();
}

// The inset of 0.75 holds the outer half of the 1.3 px border, which would otherwise be cut at the
// widget's edge.
void PaperFill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pal::c(pal::faint), 1.3));
  p.setBrush(QColor::fromRgb(_paper));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
}
