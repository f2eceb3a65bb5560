/*
 * Decides which names a vault accepts and supplies the default byte operations, built on the text
 * operations a concrete vault implements. readBytes re-encodes what readText answers, and both
 * readRange and readPieces cut their parts from that whole result, so each of them holds the
 * complete file in memory. An override of readBytes therefore changes all three.
 */
#include "app/core/vault.h"

#include <algorithm>

namespace {

// Windows opens a device instead of a file for these, with any extension after them.
bool reservedOnWindows(const QString& name) {
  // "nul.tar.gz" gives "NUL"; without a dot indexOf answers -1, for which left returns the whole
  // name.
  QString base = name.left(name.indexOf(u'.')).toUpper();
  // "con .txt" leaves "CON " here, which still means the device.
  while (base.endsWith(u' '))
    base.chop(1);
  static const QStringList devices = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
  if (devices.contains(base)) return true;
  if (base.size() != 4 || !(base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
    return false;
  const QChar n = base.at(3);
  // The superscript digits one, two and three count as port digits on Windows too.
  return (n >= u'0' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
}

}  // namespace

bool Vault::validName(const QString& name) {
  if (name.isEmpty() || name == u'.' || name.contains(QStringLiteral(".."))) return false;
  // Windows drops trailing dots and blanks, so such a name would reach another file there.
  if (name.endsWith(u'.') || name.endsWith(u' ')) return false;
  for (QChar c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    switch (c.unicode()) {
      case u'/':
      case u'\\':
      case u':':
      case u'<':
      case u'>':
      case u'"':
      case u'|':
      case u'?':
      case u'*':
        return false;
      default:
        break;
    }
  }
  return !reservedOnWindows(name);
}

std::optional<QByteArray> Vault::readBytes(const QString& name) {
  const std::optional<QString> text = readText(name);
  if (!text) return std::nullopt;
  return text->toUtf8();
}

bool Vault::writeBytes(const QString& name, const QByteArray& bytes) {
  return writeText(name, QString::fromUtf8(bytes));
}

bool Vault::appendSynced(const QString& name, const QByteArray& bytes) {
  appendText(name, QString::fromUtf8(bytes));
  return true;
}

std::optional<QByteArray> Vault::readRange(const QString& name, qint64 from, qint64 count) {
  const std::optional<QByteArray> bytes = readBytes(name);
  // Subtracting avoids the overflow that from + count could have: with 10 bytes, from 8 and count
  // 3, 2 < 3 gives none.
  if (!bytes || from < 0 || count < 0 || bytes->size() - from < count) return std::nullopt;
  return bytes->mid(from, count);
}

bool Vault::readPieces(const QString& name, qsizetype piece,
                       const std::function<bool(QByteArrayView)>& take) {
  const std::optional<QByteArray> bytes = readBytes(name);
  if (!bytes || piece <= 0) return false;
  // Ten bytes in pieces of 4 arrive as 4, 4 and 2; an empty file never calls take and still
  // answers true.
  for (qsizetype at = 0; at < bytes->size(); at += piece)
    if (!take(QByteArrayView(bytes->constData() + at, std::min(piece, bytes->size() - at)))) break;
  return true;
}

QHash<QString, qint64> Vault::fileSizes() {
  return {};
}
