// The one JSON type of the wire and of our files: keeps key order, tells integers from reals.
#pragma once

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
