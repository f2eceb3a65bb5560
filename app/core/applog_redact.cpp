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

qsizetype skipBlanks(const QString& text, qsizetype i) {
  while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
    ++i;
  return i;
}

// The end of an unquoted value that starts at i; `stops` ends it, as do blanks, quotes and backslashes.
qsizetype bareEnd(const QString& text, qsizetype i, QStringView stops, bool urlEncoded) {
  while (i < text.size()) {
    const QChar c = text.at(i);
    if (c.isSpace() || isQuote(c) || c == u'\\' || stops.contains(c)) break;
    if (urlEncoded && QStringView(text).mid(i, 3).compare(u"%26", Qt::CaseInsensitive) == 0) break;
    ++i;
  }
  return i;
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
  qsizetype i = skipBlanks(text, keyClose->end());
  if (i >= text.size() || text.at(i) != u':') return std::nullopt;
  i = skipBlanks(text, i + 1);
  const QString key = text.mid(keyOpen.start, keyClose->end() - keyOpen.start) + u':';
  if (const std::optional<Delim> open = delimAt(text, i)) {
    const std::optional<Delim> close = closeOf(text, *open);
    const QString opening = text.mid(open->start, open->run() + 1);
    if (!close) return Masked{keyOpen.start, text.size(), key + opening + kMask};  // cut short: all of it
    return Masked{keyOpen.start, close->end(), key + opening + kMask + opening};
  }
  const qsizetype end = bareEnd(text, i, u",;}]&)", false);  // a number, null or a bare word
  if (end == i) return std::nullopt;
  return Masked{keyOpen.start, end, key + kMask};
}

// The value of a bare key: key=..., key%3D... (inside an encoded query) or key: ...
std::optional<Masked> bareKey(const QString& text, qsizetype keyEnd) {
  qsizetype i = skipBlanks(text, keyEnd);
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
  if (!encoded) i = skipBlanks(text, i);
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

// "password" or "token", alone or ending a longer key (access_token, refreshToken, X-Auth-Token).
const QRegularExpression& keyRe() {
  static const QRegularExpression re(
      QStringLiteral(R"((?<![A-Za-z0-9_-])[A-Za-z0-9_-]*?(?:password|token)(?![A-Za-z0-9_-]))"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Any case: an HTTP auth scheme is case-insensitive, and its credential is the same secret.
const QRegularExpression& bearerRe() {
  static const QRegularExpression re(QStringLiteral(R"(\b(Bearer)\s+[A-Za-z0-9._~+/=-]+)"),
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
