#include "app/ui/plain_text.h"

#include <QTextDocumentFragment>

namespace {

const QString kOpen = QStringLiteral("<p style='white-space:pre'>");
const QString kClose = QStringLiteral("</p>");

}  // namespace

QString plain_text::cut(const QString& text, qsizetype max) {
  if (text.size() <= max) return text;
  if (max <= 0) return QStringLiteral("…");
  qsizetype n = max;
  if (text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n) + QStringLiteral("…");
}

QString plain_text::oneLine(const QString& text, qsizetype max) {
  QString line = cut(text, max);
  for (QChar& c : line) {
    const char16_t u = c.unicode();
    if (u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x2028 || u == 0x2029 || u == 0x85)
      c = u' ';
  }
  return line;
}

QString plain_text::tip(const QString& text) {
  if (text.isEmpty()) return {};
  return kOpen + cut(text, kTipChars).toHtmlEscaped() + kClose;
}

QString plain_text::fromTip(const QString& tooltip) {
  if (!tooltip.startsWith(kOpen)) return tooltip;
  return QTextDocumentFragment::fromHtml(tooltip).toPlainText();
}
