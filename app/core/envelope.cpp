/*
 * Reads and writes an envelope as JSON and holds its two names to fixed lists: reading ends in
 * norm(), which replaces an unlisted name by its default, while toJson() and copyWith() pass on
 * the texts as they stand.
 */
#include "app/core/envelope.h"

const QStringList& Envelope::styles() {
  static const QStringList list{QStringLiteral("basic"),  QStringLiteral("kraft"), QStringLiteral("air"),
                                QStringLiteral("sakura"), QStringLiteral("night"), QStringLiteral("mint"),
                                QStringLiteral("retro"),  QStringLiteral("noir")};
  return list;
}

const QStringList& Envelope::seals() {
  static const QStringList list{QStringLiteral("heart"), QStringLiteral("star"), QStringLiteral("flower"),
                                QStringLiteral("smile"), QStringLiteral("wax"),  QStringLiteral("none")};
  return list;
}

std::optional<Envelope> Envelope::fromJson(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return Envelope{};
  // A missing key or a value that is not a text reads as "", which neither list holds, so norm()
  // turns it into the default.
  auto text = [&](const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
  };
  return Envelope{text("style"), text("seal")}.norm();
}

Json Envelope::toJson() const {
  return Json{{"style", style.toStdString()}, {"seal", seal.toStdString()}};
}

// Each half falls back by itself: "night" with an unknown seal becomes "night/heart".
Envelope Envelope::norm() const {
  return Envelope{styles().contains(style) ? style : QStringLiteral("basic"),
                  seals().contains(seal) ? seal : QStringLiteral("heart")};
}

Envelope Envelope::copyWith(std::optional<QString> newStyle, std::optional<QString> newSeal) const {
  return Envelope{newStyle.value_or(style), newSeal.value_or(seal)};
}
