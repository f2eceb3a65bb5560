#include "app/core/vault.h"

bool Vault::validName(const QString& name) {
  if (name.isEmpty() || name == u'.' || name.contains(QStringLiteral(".."))) return false;
  for (QChar c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c == QChar(0)) return false;
  }
  return true;
}
