// The JSON reader's index of a large object's keys, under the process's seeded hash; apart from the
// reader so that tests can hand the index a hash of their own.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/core/seeded_hash.h"

namespace json_keys {

// An object's keys by their place in it, read through keys(place). The hash only sorts keys into
// buckets; two keys are the same only when their texts are, so keys that share a hash stay apart (and
// merely cost more).
template <class Keys, class Hash = seeded_hash::Hash>
class KeyIndex {
 public:
  // Notes the places below count.
  KeyIndex(Keys keys, std::size_t count, Hash hash = Hash())
      : _keys(std::move(keys)), _hash(std::move(hash)), _set(count * 2, HashAt{this}, SameAt{this}) {
    for (std::size_t i = 0; i < count; ++i)
      _set.insert(i);
  }
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  // The place of the earlier key equal to the one at place last; when there is none, last, now noted.
  std::size_t add(std::size_t last) { return *_set.insert(last).first; }

 private:
  struct HashAt {
    const KeyIndex* index;
    std::size_t operator()(std::size_t i) const { return std::size_t(index->_hash(index->_keys(i))); }
  };
  struct SameAt {
    const KeyIndex* index;
    bool operator()(std::size_t a, std::size_t b) const { return index->_keys(a) == index->_keys(b); }
  };

  Keys _keys;
  Hash _hash;
  std::unordered_set<std::size_t, HashAt, SameAt> _set;
};

}  // namespace json_keys
