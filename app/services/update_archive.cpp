#include "app/services/update_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <memory>

namespace {

std::optional<QString> nameProblem(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("an entry without a name");
  if (name.startsWith(u'/') || name.startsWith(u'\\')) return QStringLiteral("absolute path: ") + name;
  if (name.contains(u':')) return QStringLiteral("drive or stream name: ") + name;
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  for (const QString& step : name.split(separators))
    if (step == QLatin1String("..")) return QStringLiteral("path leaves the folder: ") + name;
  return std::nullopt;
}

}  // namespace

std::optional<QString> update_archive::entryProblem(const QString& archivePath) {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) !=
      ARCHIVE_OK)
    return QStringLiteral("cannot read the archive: ") +
           QString::fromUtf8(archive_error_string(reader.get()));
  archive_entry* entry = nullptr;
  int entries = 0;
  while (true) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      return QStringLiteral("cannot read the archive: ") +
             QString::fromUtf8(archive_error_string(reader.get()));
    ++entries;
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
    if (!raw) return QStringLiteral("an entry whose name cannot be read");
    const QString name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(raw);
    if (auto problem = nameProblem(name)) return problem;
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || type == AE_IFLNK)
      return QStringLiteral("link: ") + name;
    if (type != AE_IFREG && type != AE_IFDIR) return QStringLiteral("neither file nor folder: ") + name;
    archive_read_data_skip(reader.get());
  }
  if (entries == 0) return QStringLiteral("empty archive");
  return std::nullopt;
}

std::optional<QString> update_archive::strayPath(const QString& folder) {
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty()) return QStringLiteral("missing folder: ") + folder;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction()) return QStringLiteral("link: ") + path;
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(root + u'/')) return QStringLiteral("outside the folder: ") + path;
  }
  return std::nullopt;
}
