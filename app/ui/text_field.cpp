/*
 * Wraps Qt's line edit and plain-text edit in widgets that paint the box, label and counter
 * themselves, and holds the text to a limit counted in grapheme clusters. A change of text leads
 * to _changed(), which compares it with _before, the last text let through, and writes back what
 * text_limit::apply() leaves; _limiting masks the signals of that write. Size hints, child
 * placement and painting work out their heights from the same font and padding figures, so those
 * sums have to change together.
 */
#include "app/ui/text_field.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/tokens.h"

namespace {

constexpr double kLabelRoom = 8;  // above the box: the upper half of a floating label
constexpr double kCounterGap = 4;

constexpr QRgb kHintColour = 0xFF9C968A;

// The edit gets a transparent base and no background fill, so that the box its parent paints shows
// through.
void plainEditLook(QWidget* edit) {
  QPalette p = edit->palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, pal::c(pal::ink));
  p.setColor(QPalette::PlaceholderText, pal::c(kHintColour));
  p.setColor(QPalette::Highlight, pal::a(pal::accent, 0.35));
  p.setColor(QPalette::HighlightedText, pal::c(pal::ink));
  edit->setPalette(p);
  edit->setAutoFillBackground(false);
  edit->setFont(ui::roundFont(metrics::field.textFont));
}

void paintBox(QPainter& p, const QRectF& box, bool focused, bool enabled) {
  const auto& m = metrics::field;
  const double border = focused ? m.focusBorder : m.border;
  // A pen is centred on its path, so the path moves in by half the border. The outer edge then
  // stays on box when focus changes the width: a border of 2 moves it in by 1.
  const QRectF r = box.adjusted(border / 2, border / 2, -border / 2, -border / 2);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pal::c(enabled ? pal::ink : pal::faint), border));
  p.setBrush(pal::c(enabled ? pal::white : pal::page));
  p.drawRoundedRect(r, m.radius, m.radius);
}

// Counts with text_limit::count, as the limit itself does, so the two agree: three characters of
// at most 20 give "3/20".
QString counterOf(const QString& text, int max) {
  return QString::number(text_limit::count(text)) + QLatin1Char('/') + QString::number(max);
}

}  // namespace

qsizetype text_limit::count(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
  qsizetype n = 0;
  // toNextBoundary gives the end of each cluster and then -1. An "e" followed by a combining
  // accent has size 2 but one boundary, so it counts as 1.
  while (f.toNextBoundary() >= 0)
    ++n;
  return n;
}

QString text_limit::head(const QString& text, qsizetype n) {
  if (n <= 0) return {};
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
  qsizetype pos = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const qsizetype next = f.toNextBoundary();
    // The text has fewer than n clusters, so all of it is the answer. Otherwise pos is a cluster's
    // end, and the cut splits none.
    if (next < 0) return text;
    pos = next;
  }
  return text.left(pos);
}

QString text_limit::apply(const QString& before, const QString& after, qsizetype max) {
  if (max <= 0 || count(after) <= max) return after;
  // With max 5, "hello" turned into "heXllo" goes back to "hello"; cutting it instead would give
  // "heXll" and lose the last letter. "abc" grown to "abcdefg" was still below the limit and is
  // cut to "abcde". The sizes compared here are UTF-16 units, not clusters.
  if (count(before) >= max && after.size() >= before.size()) return before;
  return head(after, max);
}

// ---- TextField ----

TextField::TextField(const QString& label, QWidget* parent)
    : QWidget(parent), _edit(new QLineEdit(this)), _label(label) {
  _edit->setFrame(false);
  plainEditLook(_edit);
  // Focus and input-method events go to the edit, but the label and border that depend on them
  // belong to this widget.
  _edit->installEventFilter(this);
  _edit->setAccessibleName(label);
  setFocusProxy(_edit);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::IBeamCursor);
  connect(_edit, &QLineEdit::textChanged, this, [this] { _changed(); });
  _syncFloat();
}

void TextField::setLabel(const QString& label) {
  _label = label;
  _edit->setAccessibleName(label);
  _syncFloat();
  update();
}

void TextField::setHint(const QString& hint) {
  _hint = hint;
  _syncFloat();
}

void TextField::setLimit(int max, bool counter) {
  _max = std::max(0, max);
  _counter = counter && _max > 0;
  // The counter adds a row to sizeHint(), so the parent layout has to ask for it again.
  updateGeometry();
  _layout();
  _changed();
}

void TextField::setPassword(bool password) {
  _edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::setText(const QString& text) {
  _edit->setText(text);
}

QString TextField::counterText() const {
  return _counter ? counterOf(_edit->text(), _max) : QString();
}

void TextField::_changed() {
  // The setText below emits textChanged before it returns, which calls this method again; the flag
  // makes that inner call do nothing.
  if (_limiting) return;
  const QString now = _edit->text();
  const QString kept = text_limit::apply(_before, now, _max);
  if (kept != now) {
    _limiting = true;
    const int cursor = std::min<int>(_edit->cursorPosition(), int(kept.size()));
    _edit->setText(kept);
    _edit->setCursorPosition(kept == _before ? std::min<int>(cursor, int(kept.size())) : int(kept.size()));
    _limiting = false;
  }
  // Read back from the edit, so that the next change is measured against what it really holds.
  _before = _edit->text();
  _syncFloat();
  update();
}

bool TextField::_floating() const {
  // Text still being composed is not part of text() yet, so it is tracked apart in _composing.
  return _edit->hasFocus() || !_edit->text().isEmpty() || _composing;
}

void TextField::_syncFloat() {
  // Without a label there is nothing to rest in the field, so it counts as floated and the hint
  // shows from the start.
  const bool floating = _floating() || _label.isEmpty();
  _float.to(floating ? 1 : 0, 150);
  // At rest the label stands in the field like a hint; once it has floated up the hint takes its place.
  _edit->setPlaceholderText(floating ? _hint : _label);
}

QRectF TextField::_boxRect() const {
  const QFontMetricsF fm(_edit->font());
  // The height comes from the edit's font and not from the widget's height; sizeHint() repeats
  // this sum and adds the counter row.
  const double h = 2 * metrics::field.pad + std::ceil(fm.height());
  return QRectF(0, kLabelRoom, width(), h);
}

QSize TextField::sizeHint() const {
  const QFontMetricsF fm(_edit->font());
  double h = kLabelRoom + 2 * metrics::field.pad + std::ceil(fm.height());
  if (_counter) h += kCounterGap + QFontMetricsF(ui::roundFont(metrics::field.counterFont)).height();
  return QSize(240, int(std::ceil(h)));
}

QSize TextField::minimumSizeHint() const {
  return QSize(80, sizeHint().height());
}

void TextField::_layout() {
  const QRectF box = _boxRect();
  const int h = _edit->sizeHint().height();
  _edit->setGeometry(int(metrics::field.pad), int(box.center().y() - h / 2.0),
                     std::max(0, int(width() - 2 * metrics::field.pad)), h);
}

void TextField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layout();
}

void TextField::mousePressEvent(QMouseEvent* event) {
  // The padding and the label's strip lie outside the edit, so a click there has to hand it the
  // focus.
  _edit->setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _edit) {
    switch (event->type()) {
      case QEvent::InputMethod:
        // An empty preedit string means the composition was committed or cancelled.
        _composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        _syncFloat();
        update();
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        _syncFloat();
        update();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TextField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box = _boxRect();
  paintBox(p, box, _edit->hasFocus(), isEnabled());
  const double t = _float.value();
  if (!_label.isEmpty() && t > 0.01) {
    // The floated label sits on the top border, which is cut where it stands.
    const QFont f = ui::roundFont(metrics::field.labelFont);
    const QFontMetricsF fm(f);
    const double x = metrics::field.pad;
    const double y = box.top() - fm.height() / 2;
    const QString shown = fm.elidedText(_label, Qt::ElideRight, width() - 2 * metrics::field.pad - 8);
    // The label fades in at its final place rather than travelling there; at rest it is the edit's
    // placeholder that shows it.
    p.setOpacity(t);
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(isEnabled() ? pal::white : pal::page));
    // Covers the middle 60% of the label's height, with 4 px to either side. For a height of 10
    // that is y + 2 to y + 8, around the box's top edge at y + 5.
    p.drawRect(QRectF(x - 4, y + fm.height() * 0.2, fm.horizontalAdvance(shown) + 8, fm.height() * 0.6));
    p.setFont(f);
    p.setPen(pal::c(pal::muted));
    p.drawText(QRectF(x, y, width() - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               shown);
    // Back to full strength, or the counter would fade along with the label.
    p.setOpacity(1);
  }
  if (_counter) {
    const QFont f = ui::roundFont(metrics::field.counterFont);
    p.setFont(f);
    p.setPen(pal::c(pal::muted));
    const QRectF row(0, box.bottom() + kCounterGap, width() - 4, QFontMetricsF(f).height());
    p.drawText(row, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, counterText());
  }
}

// ---- TextArea ----

TextArea::TextArea(QWidget* parent) : QWidget(parent), _edit(new QPlainTextEdit(this)) {
  _edit->setFrameShape(QFrame::NoFrame);
  plainEditLook(_edit);
  // The viewport is a widget of its own, so plainEditLook's setting on the edit does not cover it.
  _edit->viewport()->setAutoFillBackground(false);
  // The document's own margin would take room that _editHeight() does not count.
  _edit->document()->setDocumentMargin(0);
  _edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the next widget instead of being typed into the text.
  _edit->setTabChangesFocus(true);
  _edit->installEventFilter(this);
  setFocusProxy(_edit);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(_edit->document(), &QTextDocument::contentsChanged, this, [this] { _changed(); });
}

void TextArea::setHint(const QString& hint) {
  _edit->setPlaceholderText(hint);
}

void TextArea::setLimit(int max, bool counter) {
  _max = std::max(0, max);
  _counter = counter && _max > 0;
  _changed();
}

void TextArea::setLines(int minLines, int maxLines) {
  _minLines = std::max(1, minLines);
  // The maximum is raised to the minimum if need be, so (3, 1) becomes 3 and 3; std::clamp in
  // _editHeight() requires that order.
  _maxLines = std::max(_minLines, maxLines);
  _layout();
}

void TextArea::setText(const QString& text) {
  _edit->setPlainText(text);
}

QString TextArea::text() const {
  return _edit->toPlainText();
}

void TextArea::setBare(bool bare) {
  _bare = bare;
  _layout();
}

QString TextArea::counterText() const {
  return _counter ? counterOf(text(), _max) : QString();
}

void TextArea::_changed() {
  if (_limiting) return;
  const QString now = text();
  const QString kept = text_limit::apply(_before, now, _max);
  if (kept != now) {
    _limiting = true;
    QTextCursor c = _edit->textCursor();
    // Taken before setPlainText, which moves the cursor to the start.
    const int pos = c.position();
    _edit->setPlainText(kept);
    c = _edit->textCursor();
    // For a refused edit the cursor goes back by what was added: "heXllo" with the cursor at 3
    // returns to "hello" with 3 - (6 - 5) = 2. After a cut it goes to the end.
    c.setPosition(kept == _before ? std::min<int>(pos - int(now.size() - kept.size()), int(kept.size()))
                                  : int(kept.size()));
    _edit->setTextCursor(c);
    _limiting = false;
  }
  _before = text();
  _layout();
  update();
}

int TextArea::_editHeight() const {
  const QFontMetricsF fm(_edit->font());
  int lines = 0;
  // Counts lines as wrapped, so one long paragraph can take several; a block without laid-out
  // lines counts as one. With limits 1 and 5, seven lines give a height of five and the edit
  // scrolls.
  for (QTextBlock b = _edit->document()->begin(); b.isValid(); b = b.next())
    lines += (b.layout() && b.layout()->lineCount() > 0) ? b.layout()->lineCount() : 1;
  lines = std::clamp(lines, _minLines, _maxLines);
  // Three lines at a spacing of 18.5 make 55.5, rounded up to 56, and with the 4 spare pixels 60.
  return int(std::ceil(lines * fm.lineSpacing())) + 4;
}

QSize TextArea::sizeHint() const {
  const double pad = _bare ? 0 : metrics::field.pad;
  double h = 2 * pad + _editHeight();
  if (_counter) h += kCounterGap + QFontMetricsF(ui::roundFont(metrics::field.counterFont)).height();
  return QSize(240, int(std::ceil(h)));
}

QSize TextArea::minimumSizeHint() const {
  return QSize(80, sizeHint().height());
}

void TextArea::_layout() {
  const int pad = _bare ? 0 : int(metrics::field.pad);
  const int h = _editHeight();
  _edit->setGeometry(pad, pad, std::max(0, width() - 2 * pad), h);
  // Asked after the edit has its new width, since rewrapping can change the number of lines. Once
  // the parent has granted the wanted height, no further request goes out, which ends the round of
  // resizeEvent and _layout().
  if (sizeHint().height() != height()) updateGeometry();
}

void TextArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layout();
}

bool TextArea::eventFilter(QObject* watched, QEvent* event) {
  // The box with its focus border is painted by this widget, which is not repainted by itself when
  // the edit gains or loses focus.
  if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void TextArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double pad = _bare ? 0 : metrics::field.pad;
  // The box ends where the edit's height says, not at the widget's bottom, which leaves the row
  // below it for the counter. A bare area skips the box but keeps the counter.
  const QRectF box(0, 0, width(), 2 * pad + _editHeight());
  if (!_bare) paintBox(p, box, _edit->hasFocus(), isEnabled());
  if (_counter) {
    const QFont f = ui::roundFont(metrics::field.counterFont);
    p.setFont(f);
    p.setPen(pal::c(pal::muted));
    const QRectF row(0, box.bottom() + kCounterGap, width() - 4, QFontMetricsF(f).height());
    p.drawText(row, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, counterText());
  }
}
