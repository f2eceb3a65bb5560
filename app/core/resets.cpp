#include "app/core/resets.h"

#include <vector>

namespace {

// Made on first use: holders register from their own static initialisers, in no set order.
std::vector<void (*)()>& all() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

bool resets::add(void (*reset)()) {
  all().push_back(reset);
  return true;
}

void resets::runAll() {
  for (void (*reset)() : all())
    reset();
}
