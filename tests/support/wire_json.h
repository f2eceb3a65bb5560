// Users and rooms as the server sends them, for tests that script its answers.
#pragma once

#include <QString>
#include <vector>

#include "app/core/json.h"

namespace wire_json {

inline Json user(qint64 id, const char* nickname) {
  return {{"id", id},
          {"username", QStringLiteral("u%1").arg(id).toStdString()},
          {"nickname", nickname},
          {"charVersion", 0},
          {"status", "online"}};
}

inline Json room(qint64 id, const char* name, const std::vector<Json>& members,
                 const char* kind = "character") {
  Json list = Json::array();
  for (const Json& m : members)
    list.push_back(m);
  return {{"id", id},     {"name", name},    {"ownerId", 7},
          {"kind", kind}, {"members", list}, {"createdAt", 1'700'000'000}};
}

}  // namespace wire_json
