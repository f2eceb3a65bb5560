/*
 * Carries typed text to the point of sending and offers chips for other kinds of item. ChatEdit
 * limits the text, fits its height to the lines and decides what Enter means; ChatInputBar joins
 * it to the send and quick buttons. Enter and the send button meet in ChatInputBar::_send, which
 * ends an open composition, checks canSend and then calls onSend. An Enter pressed during a
 * composition is only noted in `_enterAt`, and `_onValue` sends once the composition is over.
 * `_sync` brings the children in line and has to follow a change of `_enabled` or of the text.
 */
#include "app/ui/chat_input.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/applog.h"
#include "app/ui/icons.h"
#include "app/ui/text_field.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

const QString kHint = QStringLiteral("메시지 입력");
const QString kHintBlocked = QStringLiteral("친구가 아니라 보낼 수 없어요");
const QString kSendTip = QStringLiteral("보내기 (Enter · 줄바꿈은 Shift+Enter)");
const QString kQuickOpenTip = QStringLiteral("닫기");
const QString kQuickClosedTip = QStringLiteral("사진·그림·던지기");

constexpr QRgb kIdleDisc = 0xFFE9E2D3;
constexpr QRgb kIdleArrow = 0xFFA8A194;
constexpr double kFieldPx = 15;

// Qt reports the main key as Key_Return and the one on the keypad as Key_Enter; both count.
bool isEnter(const QKeyEvent* e) {
  return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

}  // namespace

// ---- ChatEdit ----

ChatEdit::ChatEdit(Clock& clock, QWidget* parent) : QPlainTextEdit(parent), _clock(clock) {
  setFrameShape(QFrame::NoFrame);
  setFont(ui::roundFont(kFieldPx));
  setPlaceholderText(kHint);
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  document()->setDocumentMargin(2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QPalette pl = palette();
  pl.setColor(QPalette::Base, pal::c(pal::white));
  pl.setColor(QPalette::Text, pal::c(pal::ink));
  pl.setColor(QPalette::PlaceholderText, pal::c(pal::lighter));
  setPalette(pl);
  // Typing, pasting, committed syllables and setPlainText all arrive through this one signal, so
  // the limit in `_changed` holds for each of them.
  connect(document(), &QTextDocument::contentsChanged, this, [this] { _changed(); });
}

int ChatEdit::textLines() const {
  // An edit or a new width leaves blocks unlaid until the next paint: lay them out now, at this width.
  const auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
  int lines = 0;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    if (layout) layout->ensureBlockLayout(b);
    // A block without laid-out lines still counts as one, so an empty field has one line and a
    // blank line in the middle is not lost.
    lines += std::max(1, b.layout() ? b.layout()->lineCount() : 0);
  }
  return lines;
}

int ChatEdit::shownLines() const {
  return std::clamp(textLines(), 1, kMaxLines);
}

void ChatEdit::_fit() {
  const int lines = textLines();
  // No scroll bar while the text fits: its width would wrap the text anew into more lines.
  setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // A height that no longer fits asks the parent's layout for a new one, and the resize that
  // follows runs `_fit` again. The scroll position is put back only in a pass where the height
  // already matches.
  if (sizeHint().height() != height())
    updateGeometry();
  else if (lines <= kMaxLines)
    verticalScrollBar()->setValue(0);  // grown to hold it all: nothing stays scrolled out above
}

// A new width wraps the text into another number of lines, so the height has to be worked out
// again.
void ChatEdit::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  _fit();
}

QSize ChatEdit::sizeHint() const {
  // Sized from the lines as laid out, each the font's height rounded up (an emoji's line may be taller),
  // not from the font's line spacing: Qt scrolls to the end so that the last line and the bottom margin
  // fit in the viewport less a pixel, and a field a little short of them shows a line fewer at the end.
  const auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
  std::vector<int> heights;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    if (layout) layout->ensureBlockLayout(b);
    const QTextLayout* lines = b.layout();
    for (int i = 0; lines && i < lines->lineCount(); ++i)
      heights.push_back(int(std::ceil(lines->lineAt(i).height())));
  }
  if (heights.empty()) heights.push_back(int(std::ceil(QFontMetricsF(font()).height())));
  // The tallest run of lines the field shows, wherever it is scrolled to.
  const size_t shown = std::min(heights.size(), size_t(kMaxLines));
  int run = 0, tallest = 0;
  for (size_t i = 0; i < heights.size(); ++i) {
    // A sliding sum over `shown` lines: the new line is added and the one that left the window is
    // taken off. With five lines of 20 and a sixth of 26, the run is 100 after the fifth and 100 +
    // 26 - 20 = 106 after the sixth, so the field is made for 106.
    run += heights[i] - (i >= shown ? heights[i - shown] : 0);
    if (i + 1 >= shown) tallest = std::max(tallest, run);
  }
  const int margins = int(std::ceil(2 * document()->documentMargin()));
  return QSize(200, tallest + margins + 2 * frameWidth() + 1);
}

QSize ChatEdit::minimumSizeHint() const {
  return QSize(60, sizeHint().height());
}

// Runs on each change of the document: applies the limit against `_before`, the last accepted
// text, then refits the field and reports. setPlainText below fires the same signal again, and
// `_limiting` stops that inner call from comparing half-done state.
void ChatEdit::_changed() {
  if (_limiting) return;
  const QString now = toPlainText();
  const QString kept = text_limit::apply(_before, now, kMaxChars);
  if (kept != now) {
    _limiting = true;
    QTextCursor c = textCursor();
    const int pos = c.position();
    setPlainText(kept);
    c = textCursor();
    // When the whole edit was refused, the cursor goes back to where it stood: three characters
    // inserted at 10 leave it at 13 with the text 3 too long, and 13 - 3 = 10. When part of the
    // edit was kept, it goes to the end of the text.
    c.setPosition(kept == _before ? std::min<int>(pos - int(now.size() - kept.size()), int(kept.size()))
                                  : int(kept.size()));
    setTextCursor(c);
    _limiting = false;
  }
  // Compared before `_before` is overwritten. A refused edit leaves the text equal to `_before`,
  // so onEdited stays silent, while `_fit` and `_onValue` still run.
  const bool edited = toPlainText() != _before;
  _before = toPlainText();
  _fit();
  if (edited && onEdited) onEdited(_before);
  _onValue();
}

// Only the length of the text goes to the log, not the text itself. The checks are repeated here
// because the delayed path from `_onValue` comes without those of keyPressEvent.
void ChatEdit::_send(const QString& how) {
  AppLog::i(QStringLiteral("[chat] ") + how + QString::number(toPlainText().trimmed().size()));
  if (_sendEnabled && !toPlainText().trimmed().isEmpty() && onSend) onSend();
}

void ChatEdit::keyPressEvent(QKeyEvent* e) {
  if (!isEnter(e)) return QPlainTextEdit::keyPressEvent(e);
  // Only these four modifiers count. Qt sets KeypadModifier on the keypad's Enter, and without the
  // mask that key would be taken for a combination and wouldn't send.
  const Qt::KeyboardModifiers mods =
      e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (mods == Qt::ShiftModifier) {
    // A plain line break, not the widget's line separator, so the text reads back as typed.
    insertPlainText(QStringLiteral("\n"));
    e->accept();
    return;
  }
  // Enter with Ctrl, Alt, Meta or a mix of modifiers is left to the base class.
  if (mods) return QPlainTextEdit::keyPressEvent(e);
  e->accept();
  if (composing()) {
    // The input method commits the syllable; the send follows the commit (see _onValue).
    if (!e->isAutoRepeat()) {
      // 0 means that no Enter is waiting, so a clock that reads 0 is stored as 1.
      _enterAt = std::max<qint64>(1, _clock.monoMs());
      const int at = textCursor().position();
      AppLog::i(
          QStringLiteral("[chat] Enter 조합 중(%1-%2) → 조합 끝나면 보냄").arg(at).arg(at + _preedit.size()));
    }
    return;
  }
  // Enter alone never breaks the line; holding it down sends once.
  if (e->isAutoRepeat() || !_sendEnabled || toPlainText().trimmed().isEmpty()) return;
  _send(QStringLiteral("Enter → 보내기 len="));
}

void ChatEdit::inputMethodEvent(QInputMethodEvent* e) {
  QPlainTextEdit::inputMethodEvent(e);
  // The base handler has already inserted the committed text by now, and `_changed` ran inside it
  // while `_preedit` still held the old syllable, so `_onValue` turned back there. Only after this
  // assignment can composing() be false, which is why `_onValue` is called once more.
  _preedit = e->preeditString();
  _onValue();
}

void ChatEdit::commitComposition() {
  if (!composing()) return;
  QGuiApplication::inputMethod()->commit();
  // A commit that was carried out has come back through inputMethodEvent and emptied `_preedit`,
  // so nothing is left to do.
  if (!composing()) return;
  // No input method took the request: the syllable on screen is what the user typed.
  const QString syllable = _preedit;
  // The syllable is copied first because the reset may empty `_preedit` through inputMethodEvent.
  // The reset comes before the insertion so that the input method lets go of the syllable and
  // doesn't deliver it a second time.
  QGuiApplication::inputMethod()->reset();
  QInputMethodEvent commit;
  commit.setCommitString(syllable);
  // The base handler is called directly, past the override that keeps `_preedit` up to date, so
  // the field is cleared by hand afterwards.
  QPlainTextEdit::inputMethodEvent(&commit);
  _preedit.clear();
}

// Finishes an Enter that was waiting for the composition. Pressed at 1000 ms with the syllable
// committed at 1150, it has waited 150, less than kCommitWindowMs, and sends; committed at 1500 it
// is dropped and the text stays in the field.
void ChatEdit::_onValue() {
  if (_enterAt == 0 || composing()) return;
  const qint64 waited = _clock.monoMs() - _enterAt;
  // Cleared before sending: a send that empties the field comes back here through `_changed` and
  // must not find the same Enter still waiting.
  _enterAt = 0;
  if (waited < kCommitWindowMs) _send(QStringLiteral("Enter 조합 끝 → 보내기 len="));
}

// ---- the buttons ----

class SendButton : public QAbstractButton {
 public:
  explicit SendButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setToolTip(kSendTip);
    // A click leaves the focus in the text field, so typing can go on right after it.
    setFocusPolicy(Qt::NoFocus);
  }
  // Changes the look only. A click on an inactive button still arrives, and ChatInputBar::_send
  // turns it away through canSend. `_sync` calls this on every edit, so an unchanged state returns
  // before it reaches the animation.
  void setActive(bool active) {
    if (active == _active) return;
    _active = active;
    _tone.to(active ? 1 : 0, 120, Ease::outCubic);
  }
  bool active() const { return _active; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = _tone.value();
    // Blends each channel in a straight line by `t`: 100 towards 200 at 0.25 gives 75 + 50 = 125.
    // Disc and arrow share the same `t`, so they change colour together.
    auto mix = [t](QRgb a, QRgb b) {
      return QColor::fromRgbF(qRed(a) / 255.0 * (1 - t) + qRed(b) / 255.0 * t,
                              qGreen(a) / 255.0 * (1 - t) + qGreen(b) / 255.0 * t,
                              qBlue(a) / 255.0 * (1 - t) + qBlue(b) / 255.0 * t);
    };
    p.setPen(Qt::NoPen);
    p.setBrush(mix(kIdleDisc, pal::ink));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    QPen pen(mix(kIdleArrow, pal::white), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c = QRectF(rect()).center();
    p.drawLine(QPointF(c.x(), c.y() + 7), QPointF(c.x(), c.y() - 7));
    p.drawPolyline(
        QPolygonF({QPointF(c.x() - 6, c.y() - 1), QPointF(c.x(), c.y() - 7), QPointF(c.x() + 6, c.y() - 1)}));
  }

 private:
  bool _active = false;
  Anim _tone{this};
};

class QuickButton : public QAbstractButton {
 public:
  explicit QuickButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(kQuickClosedTip);
  }
  // The tooltip switches at once, while the sign turns over the length of the animation.
  void setOpen(bool open) {
    setToolTip(open ? kQuickOpenTip : kQuickClosedTip);
    _turn.to(open ? 1 : 0, 150, Ease::outCubic);
  }
  double turn() const { return _turn.value(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1 : 0.5);
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    // The origin was moved to the centre first, so the plus turns on the spot; at 45 degrees it
    // reads as a cross for closing.
    p.rotate(45 * _turn.value());
    p.setPen(QPen(pal::c(pal::ink), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), 11, 11);
    p.setPen(QPen(pal::c(pal::ink), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-5, 0), QPointF(5, 0));
    p.drawLine(QPointF(0, -5), QPointF(0, 5));
  }

 private:
  Anim _turn{this};
};

// ---- ChatInputBar ----

ChatInputBar::ChatInputBar(Clock& clock, QWidget* parent)
    : QWidget(parent),
      _edit(new ChatEdit(clock, this)),
      _sendButton(new SendButton(this)),
      _quickButton(new QuickButton(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 10, 8);
  row->setSpacing(6);
  // The bottom alignment, here and on the send button, keeps both beside the last line while the
  // field grows upwards.
  row->addWidget(_quickButton, 0, Qt::AlignBottom);
  auto* box = new QWidget(this);
  auto* boxLayout = new QHBoxLayout(box);
  boxLayout->setContentsMargins(12, 6, 12, 6);
  boxLayout->addWidget(_edit);
  box->setObjectName(QStringLiteral("chatFieldBox"));
  box->setStyleSheet(QStringLiteral(
      "#chatFieldBox { background: #FFFFFF; border: 1.5px solid #E3D9C6; border-radius: 18px; }"));
  row->addWidget(box, 1, Qt::AlignBottom);
  row->addWidget(_sendButton, 0, Qt::AlignBottom);
  setFocusProxy(_edit);

  // The edit's Enter and the button's click end in the same `_send`, so both finish a composition
  // and pass the same check.
  _edit->onSend = [this] { _send(); };
  _edit->onEdited = [this](const QString& text) {
    _sync();
    if (onChanged) onChanged(text);
  };
  connect(_sendButton, &QAbstractButton::clicked, this, [this] { _send(); });
  connect(_quickButton, &QAbstractButton::clicked, this, [this] {
    if (_enabled && onToggleQuick) onToggleQuick();
  });
  _sync();
}

QAbstractButton* ChatInputBar::sendButton() const {
  return _sendButton;
}

QAbstractButton* ChatInputBar::quickButton() const {
  return _quickButton;
}

// Text that is still being composed isn't part of toPlainText, so a field with nothing but an
// unfinished syllable counts as empty here.
bool ChatInputBar::canSend() const {
  return _enabled && !text().trimmed().isEmpty();
}

void ChatInputBar::setSendEnabled(bool enabled) {
  if (enabled == _enabled) return;
  _enabled = enabled;
  _sync();
}

void ChatInputBar::setQuickOpen(bool open) {
  _quickOpen = open;
  _quickButton->setOpen(open);
}

// Derives the state of the field and both buttons from `_enabled` and the text. It can be run at
// any time, and the constructor calls it last to set the first state.
void ChatInputBar::_sync() {
  _edit->setSendEnabled(_enabled);
  _edit->setEnabled(_enabled);
  _edit->setPlaceholderText(_enabled ? kHint : kHintBlocked);
  _quickButton->setEnabled(_enabled);
  _sendButton->setActive(canSend());
}

void ChatInputBar::_send() {
  // Has to come before canSend: the syllable enters the text only with the commit, and without it
  // a message would lose its last syllable or be refused as blank.
  _edit->commitComposition();
  if (!canSend() || !onSend) return;
  onSend();
}

void ChatInputBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), pal::c(pal::page));
  p.fillRect(QRectF(0, 0, width(), 1), pal::c(pal::faint));
}

// ---- QuickRow ----

namespace {

// The label is a UTF-8 literal and becomes a QString when the chip is made.
struct QuickChip {
  const char* label;
  ItemKind kind;
};

// Draws the photo and voice signs by hand and takes the others from the icon set. Pen and brush
// are restored at the end, so the caller's painter keeps its own.
void paintGlyph(QPainter& p, ItemKind kind, const QRectF& box) {
  p.save();
  p.setPen(QPen(pal::c(pal::ink), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QRectF b = box.adjusted(2, 2, -2, -2);
  if (kind == ItemKind::photo) {
    p.drawRoundedRect(b.adjusted(0, 2, 0, -2), 3, 3);
    p.drawPolyline(
        QPolygonF({QPointF(b.left() + 2, b.bottom() - 4), QPointF(b.left() + 8, b.top() + 9),
                   QPointF(b.left() + 12, b.bottom() - 7), QPointF(b.right() - 2, b.bottom() - 4)}));
    p.drawEllipse(QPointF(b.right() - 5, b.top() + 7), 1.8, 1.8);
  } else if (kind == ItemKind::voice) {
    const QPointF c = b.center();
    p.drawRoundedRect(QRectF(c.x() - 3.5, b.top(), 7, 12), 3.5, 3.5);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: from 200
    // over 140 degrees to 340, the bowl below the microphone.
    p.drawArc(QRectF(c.x() - 7, b.top() + 3, 14, 12), 200 * 16, 140 * 16);
    p.drawLine(QPointF(c.x(), b.top() + 15), QPointF(c.x(), b.bottom()));
  } else {
    icons::paint(p, kind == ItemKind::drawing ? Icon::edit : Icon::mail, box, pal::c(pal::ink));
  }
  p.restore();
}

class ChipButton : public QAbstractButton {
 public:
  ChipButton(const QString& label, ItemKind kind, QWidget* parent) : QAbstractButton(parent), _kind(kind) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(62);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double sink = isDown() ? 1.5 : 0;
    // While pressed, the top edge drops by 1.5 and the right edge moves out by 1.5; left and
    // bottom stay. Sign and label are placed from `face`, so they move along.
    const QRectF face = QRectF(rect()).adjusted(1, 1 + sink, -3 + sink, -3);
    paper::paintFace(p, paper::rounded(face, 10, 12, 11, 9), pal::card, isDown() ? 0.5 : 2, 1.2);
    paintGlyph(p, _kind, QRectF(face.center().x() - 11, face.top() + 8, 22, 22));
    p.setFont(ui::roundFont(12, 700));
    p.setPen(pal::c(pal::ink));
    p.drawText(QRectF(face.left(), face.top() + 33, face.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
               text());
  }

 private:
  ItemKind _kind;
};

}  // namespace

QuickRow::QuickRow(bool messenger, std::function<void(ItemKind kind)> onPick, QWidget* parent)
    : QWidget(parent) {
  static const QuickChip kChips[] = {{"사진", ItemKind::photo},
                                     {"그림", ItemKind::drawing},
                                     {"음성", ItemKind::voice},
                                     {"접어서 던지기", ItemKind::note}};
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 4);
  row->setSpacing(8);
  for (const QuickChip& c : kChips) {
    const ItemKind kind = c.kind;
    if (messenger && kind == ItemKind::note) continue;  // no folded notes without a floor
    auto* chip = new ChipButton(QString::fromUtf8(c.label), kind, this);
    // Each chip holds its own copy of `onPick` and `kind`, so nothing here depends on the
    // constructor's arguments living on.
    connect(chip, &QAbstractButton::clicked, this, [onPick, kind] {
      if (onPick) onPick(kind);
    });
    // Equal stretch shares the width evenly, whether there are three chips or four.
    row->addWidget(chip, 1);
    _chips.append(chip);
  }
}
