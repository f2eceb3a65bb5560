// A downloaded update archive: its entries checked before extraction, and its extraction into the stage,
// so that nothing lands outside its folder and no more than the limits allow is ever written.
#pragma once

#include <QString>
#include <optional>

namespace update_archive {

// The release folder, unpacked, is a few hundred MB in a few thousand entries.
struct Limits {
  qint64 bytes = qint64(1) << 30;  // all files' contents together
  qint64 entries = 20'000;
};

struct Problem {
  enum Kind {
    unsafe,      // an entry that could leave the folder, or is neither a file nor a folder
    tooBig,      // more entries or bytes than the limits allow
    unreadable,  // the archive is damaged or cannot be read
    unwritable,  // the stage did not take a file or folder
  };
  Kind kind;
  QString detail;
};

// The first problem with the archive's entry list, or none: an entry that is absolute, names a drive or
// a stream (any ":"), has a ".." step (with "/" or "\" as separators), is empty, is a link or anything
// but a file or a folder; more entries or, by the sizes the list declares, more bytes than the limits;
// an empty archive, or one that cannot be read.
std::optional<Problem> entryProblem(const QString& archivePath, const Limits& limits);

// Extracts the archive into folder (which exists), files and folders only, and stops at the first
// problem: the entries are checked again as they come, and the limits hold for the bytes that actually
// come out, whatever the list declared. What it wrote stays for the caller to remove. Runs on any thread.
std::optional<Problem> extract(const QString& archivePath, const QString& folder, const Limits& limits);

// The first thing under folder that is a link or lies outside it, or none.
std::optional<QString> strayPath(const QString& folder);

}  // namespace update_archive
