#include "app/core/json.h"

namespace {

// nlohmann's own tree builder, told to stop at the first level past the bound: the parser itself keeps
// no recursion, and the part already built is dropped iteratively.
class BoundedTree {
 public:
  // NOLINTBEGIN(readability-identifier-naming): the names nlohmann's parser calls
  BoundedTree(Json& root, int maxDepth) : _tree(root, false), _max(maxDepth) {}

  bool null() { return _tree.null(); }
  bool boolean(bool v) { return _tree.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return _tree.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return _tree.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return _tree.number_float(v, s); }
  bool string(Json::string_t& v) { return _tree.string(v); }
  bool binary(Json::binary_t& v) { return _tree.binary(v); }
  bool key(Json::string_t& v) { return _tree.key(v); }
  bool start_object(std::size_t n) { return _enter() && _tree.start_object(n); }
  bool end_object() {
    --_depth;
    return _tree.end_object();
  }
  bool start_array(std::size_t n) { return _enter() && _tree.start_array(n); }
  bool end_array() {
    --_depth;
    return _tree.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    detail = e.what();
    return _tree.parse_error(position, token, e);
  }
  // NOLINTEND(readability-identifier-naming)

  bool tooDeep = false;
  std::string detail;

 private:
  bool _enter() {
    if (++_depth <= _max) return true;
    tooDeep = true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> _tree;
  int _max;
  int _depth = 0;
};

}  // namespace

namespace json {

QString Refusal::text() const {
  switch (kind) {
    case Kind::none:
      return {};
    case Kind::depth:
      return QStringLiteral("JSON nested deeper than %1").arg(kMaxDepth);
    case Kind::syntax:
      return QStringLiteral("not JSON: ") + QString::fromStdString(detail);
  }
  return {};
}

Json parse(const char* begin, const char* end, Refusal* why) {
  Json root;
  BoundedTree tree(root, kMaxDepth);
  const bool read = Json::sax_parse(begin, end, &tree);
  if (read) {
    if (why) *why = {};
    return root;
  }
  if (why) {
    why->kind = tree.tooDeep ? Refusal::Kind::depth : Refusal::Kind::syntax;
    why->detail = tree.tooDeep ? std::string() : tree.detail;
  }
  root = Json(Json::value_t::discarded);
  return root;
}

}  // namespace json
