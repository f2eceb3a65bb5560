#include "app/core/vault.h"

bool Vault::validName(const QString& name) {
  if (name.isEmpty() || name == u'.' || name.contains(QStringLiteral(".."))) return false;
  for (QChar c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c == QChar(0)) return false;
  }
  return true;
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

QHash<QString, qint64> Vault::fileSizes() {
  return {};
}
