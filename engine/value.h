// Values of the message codec: null, flags, 32- and 64-bit integers, reals, texts, byte lists, lists and
// maps with text keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class Value;

using Bytes = std::vector<uint8_t>;
using List = std::vector<Value>;
// Keys are unique and kept in byte order, so one value has one encoding.
using Map = std::map<std::string, Value, std::less<>>;

enum class Kind : uint8_t { null, flag, int32, int64, real, text, bytes, list, map };

// One value. The two integer widths are separate kinds: whoever builds a value chooses the width, and a
// reader sees which one was sent.
class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}

  static Value flag(bool v) { return Value(std::in_place_index<1>, v); }
  static Value int32(int32_t v) { return Value(std::in_place_index<2>, v); }
  static Value int64(int64_t v) { return Value(std::in_place_index<3>, v); }
  static Value real(double v) { return Value(std::in_place_index<4>, v); }
  static Value text(std::string v) { return Value(std::in_place_index<5>, std::move(v)); }
  static Value bytes(Bytes v) { return Value(std::in_place_index<6>, std::move(v)); }
  static Value list(List v) { return Value(std::in_place_index<7>, std::move(v)); }
  static Value map(Map v) { return Value(std::in_place_index<8>, std::move(v)); }

  Kind kind() const { return static_cast<Kind>(_store.index()); }
  bool isNull() const { return kind() == Kind::null; }

  // The held value when it is of that kind, else null.
  const bool* ifFlag() const { return std::get_if<1>(&_store); }
  const int32_t* ifInt32() const { return std::get_if<2>(&_store); }
  const int64_t* ifInt64() const { return std::get_if<3>(&_store); }
  const double* ifReal() const { return std::get_if<4>(&_store); }
  const std::string* ifText() const { return std::get_if<5>(&_store); }
  const Bytes* ifBytes() const { return std::get_if<6>(&_store); }
  const List* ifList() const { return std::get_if<7>(&_store); }
  const Map* ifMap() const { return std::get_if<8>(&_store); }
  List* ifList() { return std::get_if<7>(&_store); }
  Map* ifMap() { return std::get_if<8>(&_store); }

  // The entry under the key when this is a map that has it, else null.
  const Value* find(std::string_view key) const;

  // Same kind and same contents; reals compare by their bits, so NaN equals itself and -0 differs from 0.
  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  using Store = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, Bytes, List, Map>;
  template <size_t I, typename T>
  Value(std::in_place_index_t<I> i, T&& v) : _store(i, std::forward<T>(v)) {}
  Store _store;
};

// A readable form for test messages and logs: null, true, 5, 5L, 1.5, "text", bytes[3], [..], {..}.
std::string describe(const Value& v);

}  // namespace engine
