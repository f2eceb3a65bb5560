// A small map that keeps its keys in insertion order, with each value at a stable address.
#pragma once

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/seeded_hash.h"

// The scene keeps characters, bubbles and piles here: their order is paint order, and press state and
// painting hold plain pointers to values while the map changes around them. Lookups go through an index
// by key: a presence list touches every member of a room of hundreds, several times over.
template <class K, class V>
class InsertionMap {
 public:
  using Entry = std::pair<K, std::unique_ptr<V>>;

  V* find(const K& key) const {
    const auto it = _index.find(key);
    return it == _index.end() ? nullptr : it->second;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // Stores the value under the key: a new key goes to the end, an existing one keeps its place.
  V& set(const K& key, std::unique_ptr<V> value) {
    V* stored = value.get();
    const auto [at, added] = _index.try_emplace(key, stored);
    if (added) {
      _entries.emplace_back(key, std::move(value));
    } else {
      at->second = stored;
      for (Entry& e : _entries)
        if (e.first == key) {
          e.second = std::move(value);
          break;
        }
    }
    return *stored;
  }

  // Removes the key; true when it was there.
  bool erase(const K& key) {
    if (_index.erase(key) == 0) return false;
    std::erase_if(_entries, [&](const Entry& e) { return e.first == key; });
    return true;
  }

  // Removes every entry for which pred(key, value) holds, keeping the others in order.
  template <class Pred>
  void eraseIf(Pred pred) {
    std::erase_if(_entries, [&](const Entry& e) {
      if (!pred(e.first, *e.second)) return false;
      _index.erase(e.first);
      return true;
    });
  }

  void clear() {
    _entries.clear();
    _index.clear();
  }
  size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }

  std::vector<K> keys() const {
    std::vector<K> out;
    out.reserve(_entries.size());
    for (const Entry& e : _entries)
      out.push_back(e.first);
    return out;
  }

  // In insertion order; each entry is (key, value pointer).
  auto begin() { return _entries.begin(); }
  auto end() { return _entries.end(); }
  auto begin() const { return _entries.begin(); }
  auto end() const { return _entries.end(); }

 private:
  std::vector<Entry> _entries;
  std::unordered_map<K, V*, seeded_hash::Hash> _index;  // every key's value, for lookups
};
