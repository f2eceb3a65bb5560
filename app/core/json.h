// The one JSON type of the wire and of our files: keeps key order, tells integers from reals.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// A QString goes into JSON as its UTF-8 text: Json j = text; j["key"] = text.
inline void to_json(Json& j, const QString& text) {
  j = text.toStdString();
}
