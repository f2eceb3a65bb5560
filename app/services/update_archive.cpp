/*
 * Checks and unpacks an archive with libarchive in separate passes that share no state.
 * entryProblem() walks the headers without writing; extract() opens the archive again, puts each
 * entry through the same checkedName(), maps the name into the folder with target() and writes it;
 * strayPath() then examines what is really on the disk. Each pass over the archive keeps its own
 * reader, freed on every return, and its own counts against the limits. An empty optional means
 * that no problem was found.
 */
#include "app/services/update_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <variant>

#include "app/core/vault.h"

namespace {

using update_archive::Limits;
using update_archive::Problem;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

Problem problem(Problem::Kind kind, const QString& detail) {
  return Problem{kind, detail};
}

// The text belongs to the reader, so it is copied while the reader still lives.
Problem unreadable(archive* reader) {
  return problem(Problem::unreadable, QStringLiteral("cannot read the archive: ") +
                                          QString::fromUtf8(archive_error_string(reader)));
}

std::optional<Problem> open(Reader& reader, const QString& path) {
  // Filters and formats have to be registered before the archive is opened, or libarchive
  // recognizes none.
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 64 * 1024) == ARCHIVE_OK)
    return std::nullopt;
  return unreadable(reader.get());
}

// Doubled and trailing separators leave empty steps: "a//b/" gives "a", "", "b", "".
QStringList steps(const QString& name) {
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  return name.split(separators);
}

// The entry's name, or the problem with it or with its kind.
std::variant<QString, Problem> checkedName(archive_entry* entry) {
  // The UTF-8 form is null when the stored name cannot be converted; the raw bytes are then read
  // in the local encoding.
  const char* utf8 = archive_entry_pathname_utf8(entry);
  const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
  if (!raw) return problem(Problem::unsafe, QStringLiteral("an entry whose name cannot be read"));
  const QString name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(raw);
  if (name.isEmpty()) return problem(Problem::unsafe, QStringLiteral("an entry without a name"));
  if (name.startsWith(u'/') || name.startsWith(u'\\'))
    return problem(Problem::unsafe, QStringLiteral("absolute path: ") + name);
  if (name.contains(u':')) return problem(Problem::unsafe, QStringLiteral("drive or stream name: ") + name);
  for (const QString& step : steps(name)) {
    // Whole steps are compared: "a/../b" is refused although it would stay inside, while "a..b"
    // does not match here.
    if (step == QLatin1String(".."))
      return problem(Problem::unsafe, QStringLiteral("path leaves the folder: ") + name);
    // A device name or a trailing dot would write elsewhere than the name says on Windows.
    if (!step.isEmpty() && step != QLatin1String(".") && !Vault::validName(step))
      return problem(Problem::unsafe, QStringLiteral("a name Windows reads otherwise: ") + name);
  }
  const auto type = archive_entry_filetype(entry);
  // A hard link can carry the type of a regular file, so the link targets are asked as well as the
  // type.
  if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || type == AE_IFLNK)
    return problem(Problem::unsafe, QStringLiteral("link: ") + name);
  if (type != AE_IFREG && type != AE_IFDIR)
    return problem(Problem::unsafe, QStringLiteral("neither file nor folder: ") + name);
  return name;
}

Problem tooManyEntries(const Limits& limits) {
  return problem(Problem::tooBig, QStringLiteral("more than %1 entries").arg(limits.entries));
}

Problem tooManyBytes(const Limits& limits) {
  return problem(Problem::tooBig, QStringLiteral("more than %1 bytes unpacked").arg(limits.bytes));
}

// The path under folder that a checked name leads to: empty and "." steps dropped.
QString target(const QString& folder, const QString& name) {
  // "./bin//a.txt" becomes folder/bin/a.txt, and "./" the folder itself. A ".." step would be
  // kept, so only names that passed checkedName() may come here.
  QStringList kept;
  for (const QString& step : steps(name))
    if (!step.isEmpty() && step != QLatin1String(".")) kept << step;
  return kept.isEmpty() ? folder : folder + u'/' + kept.join(u'/');
}

}  // namespace

std::optional<Problem> update_archive::entryProblem(const QString& archivePath, const Limits& limits) {
  Reader reader(archive_read_new(), &archive_read_free);
  if (auto failed = open(reader, archivePath)) return failed;
  archive_entry* entry = nullptr;
  qint64 entries = 0;
  qint64 declared = 0;
  while (true) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // After a warning the entry is still usable; any other code ends the pass.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return unreadable(reader.get());
    // Counted first, so with a limit of 20,000 the 20,000th entry passes and the next one stops.
    if (++entries > limits.entries) return tooManyEntries(limits);
    auto name = checkedName(entry);
    if (auto* p = std::get_if<Problem>(&name)) return *p;
    // An entry may declare no size; it adds nothing here, and its bytes are counted only in
    // extract(). A negative size counts as 0, so it cannot lower the sum.
    if (archive_entry_size_is_set(entry)) {
      declared += std::max<qint64>(0, archive_entry_size(entry));
      if (declared > limits.bytes) return tooManyBytes(limits);
    }
    archive_read_data_skip(reader.get());
  }
  // Only this pass refuses an empty archive; extract() would report no problem.
  if (entries == 0) return problem(Problem::unsafe, QStringLiteral("empty archive"));
  return std::nullopt;
}

std::optional<Problem> update_archive::extract(const QString& archivePath, const QString& folder,
                                               const Limits& limits) {
  Reader reader(archive_read_new(), &archive_read_free);
  if (auto failed = open(reader, archivePath)) return failed;
  archive_entry* entry = nullptr;
  qint64 entries = 0;
  qint64 written = 0;
  QByteArray buffer(64 * 1024, Qt::Uninitialized);
  while (true) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) return std::nullopt;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return unreadable(reader.get());
    if (++entries > limits.entries) return tooManyEntries(limits);
    auto checked = checkedName(entry);
    if (auto* p = std::get_if<Problem>(&checked)) return *p;
    const QString path = target(folder, std::get<QString>(checked));
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      // mkpath() also succeeds for a folder that exists, so a repeated folder entry does no harm.
      if (!QDir().mkpath(path)) return problem(Problem::unwritable, QStringLiteral("cannot create ") + path);
      continue;
    }
    // An archive need not list a folder before the files in it.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
      return problem(Problem::unwritable, QStringLiteral("cannot create ") + QFileInfo(path).absolutePath());
    QFile file(path);
    // A name that comes twice ends with the later entry's content.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return problem(Problem::unwritable, path + QStringLiteral(": ") + file.errorString());
    while (true) {
      const la_ssize_t n = archive_read_data(reader.get(), buffer.data(), size_t(buffer.size()));
      if (n == 0) break;
      if (n < 0) return unreadable(reader.get());
      // Counted before it is written: the limit is never passed on the disk.
      written += n;
      if (written > limits.bytes) return tooManyBytes(limits);
      if (file.write(buffer.constData(), n) != n)
        return problem(Problem::unwritable, path + QStringLiteral(": ") + file.errorString());
    }
    // Brings out a failed buffered write now; the file's destructor would close it without
    // reporting one.
    if (!file.flush()) return problem(Problem::unwritable, path + QStringLiteral(": ") + file.errorString());
  }
}

std::optional<QString> update_archive::strayPath(const QString& folder) {
  // The root is resolved too, as the entries below are: a folder reached through a link would
  // otherwise seem to hold only outside paths.
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty()) return QStringLiteral("missing folder: ") + folder;
  // Hidden and system entries are included so that none is passed over. The iterator does not
  // follow links, so a link is met as an entry itself.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction()) return QStringLiteral("link: ") + path;
    const QString real = info.canonicalFilePath();
    // The added slash keeps a neighbour out: "/t/stage2/a" starts with "/t/stage" but not with
    // "/t/stage/".
    if (real.isEmpty() || !real.startsWith(root + u'/')) return QStringLiteral("outside the folder: ") + path;
  }
  return std::nullopt;
}
