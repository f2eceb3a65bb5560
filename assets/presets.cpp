/*
 * Reads the packaged preset list and builds the resource paths of its pictures. The list's bytes
 * go through a parser that accepts all entries or throws at the first bad one, so callers never
 * get a partial list. Nothing is cached: each request for the list or its ids reads and parses the
 * resource again.
 */
#include "assets/presets.h"

#include <QFile>
#include <QRegularExpression>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace presets {

namespace {

const QString kFolder = QStringLiteral(":/pondlark/presets/");

QString text(const nlohmann::ordered_json& entry, const char* key, size_t index) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string())
    throw std::runtime_error("presets.json: entry " + std::to_string(index) + " has no text \"" + key + '"');
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

std::vector<Entry> parse(const QByteArray& json) {
  // With exceptions turned off, bad syntax gives a discarded value, so it is reported as the same
  // std::runtime_error as the other faults.
  const auto doc = nlohmann::ordered_json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) throw std::runtime_error("presets.json: not a JSON array");
  std::vector<Entry> out;
  for (size_t i = 0; i < doc.size(); ++i) {
    if (!doc[i].is_object())
      throw std::runtime_error("presets.json: entry " + std::to_string(i) + " is not an object");
    Entry e{text(doc[i], "id", i), text(doc[i], "name", i)};
    if (!isId(e.id))
      throw std::runtime_error("presets.json: \"" + e.id.toStdString() + "\" is not a preset id");
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Entry> list() {
  QFile file(kFolder + QStringLiteral("presets.json"));
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("presets.json: " + file.errorString().toStdString());
  return parse(file.readAll());
}

QStringList ids() {
  QStringList out;
  for (const Entry& e : list())
    out.push_back(e.id);
  return out;
}

bool isId(const QString& text) {
  // Anchored as a whole: "$" alone would also let a trailing line break through.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_-]{0,15}")));
  return pattern.match(text).hasMatch();
}

// Joins the parts without checking them: an unknown id or pose still gives a path, but to no
// packaged picture.
QString picturePath(const QString& id, const QString& pose) {
  return kFolder + id + u'-' + pose + QStringLiteral(".png");
}

}  // namespace presets
