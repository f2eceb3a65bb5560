// Masking of secrets in log texts: the values of password and token keys in every form a line can
// carry them, and bearer credentials.
#include <QRegularExpression>
#include <optional>

#include "app/core/applog.h"

namespace {

const QString kMask = QStringLiteral("***");

bool isQuote(QChar c) {
  return c == u'"' || c == u'\'';
}

// A quote with the backslashes before it: a JSON text inside a JSON string writes its quotes as \",
// one level deeper as \\\", and so on.
struct Delim {
  qsizetype start = 0;  // the first backslash, or the quote
  qsizetype quote = 0;  // the quote itself
  qsizetype run() const { return quote - start; }
  qsizetype end() const { return quote + 1; }
};

// The delimiter that begins at `at`, if one does.
std::optional<Delim> delimAt(const QString& text, qsizetype at) {
  qsizetype i = at;
  while (i < text.size() && text.at(i) == u'\\')
    ++i;
  if (i < text.size() && isQuote(text.at(i))) return Delim{at, i};
  return std::nullopt;
}

// The delimiter that ends at `end` (exclusive), if one does.
std::optional<Delim> delimBefore(const QString& text, qsizetype end) {
  if (end <= 0 || !isQuote(text.at(end - 1))) return std::nullopt;
  qsizetype start = end - 1;
  while (start > 0 && text.at(start - 1) == u'\\')
    --start;
  return Delim{start, end - 1};
}

// The delimiter that closes a quoted value opened by `open`. At a depth whose quote carries m
// backslashes (m = 2^k - 1), a quote closes when the run of backslashes before it is m modulo 2(m + 1):
// a longer run is a quote or a backslash of the value itself, escaped once more.
std::optional<Delim> closeOf(const QString& text, const Delim& open) {
  const QChar q = text.at(open.quote);
  const qsizetype m = open.run();
  for (qsizetype i = open.end(); i < text.size(); ++i) {
    if (text.at(i) != q) continue;
    qsizetype run = 0;
    while (i - run - 1 >= open.end() && text.at(i - run - 1) == u'\\')
      ++run;
    if (run >= m && run % (2 * (m + 1)) == m) return Delim{i - m, i};
  }
  return std::nullopt;
}

// A line break at i, as itself or escaped once or deeper (\n, \\n): its length, else 0.
qsizetype lineBreakAt(const QString& text, qsizetype i) {
  if (text.at(i) == u'\n' || text.at(i) == u'\r') return 1;
  qsizetype j = i;
  while (j < text.size() && text.at(j) == u'\\')
    ++j;
  if (j > i && j < text.size() && (text.at(j) == u'n' || text.at(j) == u'r')) return j + 1 - i;
  return 0;
}

// Blanks, and with `breaks` line breaks, escaped ones included: JSON may put any of them around a colon.
qsizetype skipBlanks(const QString& text, qsizetype i, bool breaks) {
  while (i < text.size()) {
    if (text.at(i) == u' ' || text.at(i) == u'\t') {
      ++i;
    } else if (const qsizetype n = breaks ? lineBreakAt(text, i) : 0) {
      i += n;
    } else if (breaks && text.at(i) == u'\\' && i + 1 < text.size() && text.at(i + 1) == u't') {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// The end of an unquoted value that starts at i: the end of its field, which `stops`, a line break or a
// double quote (the end of a text it sits in) mark. Blanks belong to it: a password may hold one.
qsizetype bareEnd(const QString& text, qsizetype i, QStringView stops, bool urlEncoded) {
  const qsizetype from = i;
  while (i < text.size()) {
    const QChar c = text.at(i);
    if (c == u'"' || stops.contains(c) || lineBreakAt(text, i) > 0) break;
    if (c == u'\\') {
      const std::optional<Delim> d = delimAt(text, i);
      if (d && text.at(d->quote) == u'"') break;
    }
    if (urlEncoded && QStringView(text).mid(i, 3).compare(u"%26", Qt::CaseInsensitive) == 0) break;
    ++i;
  }
  while (i > from && (text.at(i - 1) == u' ' || text.at(i - 1) == u'\t'))
    --i;
  return i;
}

// The end of a JSON list or object that starts at i, its texts read at the depth of `quote`; none
// when the text ends first.
std::optional<qsizetype> nestedEnd(const QString& text, qsizetype i, const Delim& quote) {
  int depth = 0;
  while (i < text.size()) {
    const QChar c = text.at(i);
    if (const std::optional<Delim> open = delimAt(text, i);
        open && open->run() == quote.run() && text.at(open->quote) == text.at(quote.quote)) {
      const std::optional<Delim> close = closeOf(text, *open);
      if (!close) return std::nullopt;
      i = close->end();
      continue;
    }
    if (c == u'[' || c == u'{') {
      ++depth;
    } else if (c == u']' || c == u'}') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return std::nullopt;
}

struct Masked {
  qsizetype start = 0, end = 0;  // the span of the text replaced
  QString with;
};

// The value of a key quoted like JSON ("password": "...", 'token': '...', \"token\":\"...\").
std::optional<Masked> quotedKey(const QString& text, const Delim& keyOpen, qsizetype keyEnd) {
  const std::optional<Delim> keyClose = delimAt(text, keyEnd);
  if (!keyClose || keyClose->run() != keyOpen.run() || text.at(keyClose->quote) != text.at(keyOpen.quote))
    return std::nullopt;
  qsizetype i = skipBlanks(text, keyClose->end(), true);
  if (i >= text.size() || text.at(i) != u':') return std::nullopt;
  i = skipBlanks(text, i + 1, true);
  const QString key = text.mid(keyOpen.start, keyClose->end() - keyOpen.start) + u':';
  if (const std::optional<Delim> open = delimAt(text, i)) {
    const std::optional<Delim> close = closeOf(text, *open);
    const QString opening = text.mid(open->start, open->run() + 1);
    if (!close) return Masked{keyOpen.start, text.size(), key + opening + kMask};  // cut short: all of it
    return Masked{keyOpen.start, close->end(), key + opening + kMask + opening};
  }
  if (i < text.size() && (text.at(i) == u'[' || text.at(i) == u'{')) {
    const std::optional<qsizetype> end = nestedEnd(text, i, keyOpen);
    return Masked{keyOpen.start, end.value_or(text.size()), key + kMask};  // cut short: all of it
  }
  const qsizetype end = bareEnd(text, i, u",;}]&)", false);  // a number, null or a bare word
  if (end == i) return std::nullopt;
  return Masked{keyOpen.start, end, key + kMask};
}

// The value of a bare key: key=..., key%3D... (inside an encoded query) or key: ...
std::optional<Masked> bareKey(const QString& text, qsizetype keyEnd) {
  qsizetype i = skipBlanks(text, keyEnd, false);
  bool encoded = false;
  QStringView stops;
  if (i < text.size() && text.at(i) == u'=') {
    stops = u"&";
    ++i;
  } else if (i < text.size() && text.at(i) == u':') {
    stops = u",;}]&)";
    ++i;
  } else if (i == keyEnd && QStringView(text).mid(i, 3).compare(u"%3D", Qt::CaseInsensitive) == 0) {
    encoded = true;
    stops = u"&";
    i += 3;
  } else {
    return std::nullopt;
  }
  if (!encoded) i = skipBlanks(text, i, false);
  if (const std::optional<Delim> open = delimAt(text, i)) {
    const std::optional<Delim> close = closeOf(text, *open);
    const QString opening = text.mid(open->start, open->run() + 1);
    if (!close) return Masked{open->start, text.size(), opening + kMask};
    return Masked{open->start, close->end(), opening + kMask + opening};
  }
  const qsizetype end = bareEnd(text, i, stops, encoded);
  if (end == i) return std::nullopt;
  return Masked{i, end, kMask};
}

// Any key that holds "password" or "token" (access_token, refreshToken, password_confirm, tokens).
const QRegularExpression& keyRe() {
  static const QRegularExpression re(
      QStringLiteral(R"((?<![A-Za-z0-9_-])[A-Za-z0-9_-]*(?:password|token)[A-Za-z0-9_-]*)"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Any case: an HTTP auth scheme is case-insensitive, and its credential is the same secret. Blanks
// between them may be escaped, as the log writes line breaks.
const QRegularExpression& bearerRe() {
  static const QRegularExpression re(QStringLiteral(R"(\b(Bearer)(?:\s|\\+[nrt])+[A-Za-z0-9._~+/=-]+)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

}  // namespace

QString applog::redact(const QString& text) {
  QString out;
  const bool keyed =
      text.contains(u"token", Qt::CaseInsensitive) || text.contains(u"password", Qt::CaseInsensitive);
  if (keyed) {
    qsizetype copied = 0;
    for (qsizetype at = 0;;) {
      const QRegularExpressionMatch m = keyRe().match(text, at);
      if (!m.hasMatch()) break;
      const qsizetype keyStart = m.capturedStart(), keyEnd = m.capturedEnd();
      std::optional<Masked> masked;
      if (const std::optional<Delim> open = delimBefore(text, keyStart))
        masked = quotedKey(text, *open, keyEnd);
      if (!masked) masked = bareKey(text, keyEnd);
      if (!masked || masked->start < copied) {
        at = keyEnd;
        continue;
      }
      out += QStringView(text).mid(copied, masked->start - copied);
      out += masked->with;
      copied = at = masked->end;
    }
    out += QStringView(text).mid(copied);
  } else {
    out = text;
  }
  return out.replace(bearerRe(), QStringLiteral("\\1 ***"));
}
