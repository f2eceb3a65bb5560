// A small map that keeps its keys in insertion order, with each value at a stable address.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// The scene keeps characters, bubbles and piles here: their order is paint order, and press state and
// painting hold plain pointers to values while the map changes around them. Lookups scan linearly; a floor
// holds a few dozen entries at most.
template <class K, class V>
class InsertionMap {
 public:
  using Entry = std::pair<K, std::unique_ptr<V>>;

  V* find(const K& key) const {
    for (const Entry& e : _entries)
      if (e.first == key) return e.second.get();
    return nullptr;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // Stores the value under the key: a new key goes to the end, an existing one keeps its place.
  V& set(const K& key, std::unique_ptr<V> value) {
    for (Entry& e : _entries)
      if (e.first == key) {
        e.second = std::move(value);
        return *e.second;
      }
    _entries.emplace_back(key, std::move(value));
    return *_entries.back().second;
  }

  // Removes the key; true when it was there.
  bool erase(const K& key) {
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.first == key; });
    if (it == _entries.end()) return false;
    _entries.erase(it);
    return true;
  }

  // Removes every entry for which pred(key, value) holds, keeping the others in order.
  template <class Pred>
  void eraseIf(Pred pred) {
    std::erase_if(_entries, [&](const Entry& e) { return pred(e.first, *e.second); });
  }

  void clear() { _entries.clear(); }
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
};
