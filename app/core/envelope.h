// The envelope a note travels in: a style and a seal, both named by text.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/core/json.h"

struct Envelope {
  QString style = QStringLiteral("basic");
  QString seal = QStringLiteral("heart");

  static const QStringList& styles();
  static const QStringList& seals();

  // None for null; the default for anything that is not an object; otherwise normalised.
  static std::optional<Envelope> fromJson(const Json& value);
  Json toJson() const;

  Envelope norm() const;
  Envelope copyWith(std::optional<QString> style, std::optional<QString> seal) const;
  QString toString() const { return style + u'/' + seal; }
  bool operator==(const Envelope&) const = default;
};

inline size_t qHash(const Envelope& e, size_t seed = 0) noexcept {
  return qHashMulti(seed, e.style, e.seal);
}
