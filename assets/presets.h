// The packaged character presets: the list presets.json and each preset's standing and walking frame,
// compiled in as resources under ":/pondlark/presets/".
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace presets {

struct Entry {
  QString id;
  QString name;
};

// The packaged list, in file order. Throws std::runtime_error when it cannot be read or is malformed.
std::vector<Entry> list();
// A list's text: a JSON array of objects, each with a text "id" that is a preset id and a text "name".
// Throws std::runtime_error on anything else.
std::vector<Entry> parse(const QByteArray& json);
// The ids of the packaged list alone, for code that only asks whether a preset exists.
QStringList ids();

// A preset id names files, so it is one short lower-case word: ^[a-z][a-z0-9_-]{0,15}$.
bool isId(const QString& text);
// The resource path of a preset's frame; pose is "stand" or "walk".
QString picturePath(const QString& id, const QString& pose);

}  // namespace presets
