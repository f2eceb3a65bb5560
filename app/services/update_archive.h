// Checks of a downloaded archive before and after extraction, so that nothing lands outside its folder.
#pragma once

#include <QString>
#include <optional>

namespace update_archive {

// The first problem with the archive's entries, or none: an entry that is absolute, names a drive or a
// stream (any ":"), has a ".." step (with "/" or "\" as separators), is empty, is a link or anything
// but a file or a folder; or an archive that cannot be read.
std::optional<QString> entryProblem(const QString& archivePath);

// The first thing under folder that is a link or lies outside it, or none.
std::optional<QString> strayPath(const QString& folder);

}  // namespace update_archive
