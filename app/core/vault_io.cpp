/*
 * Keeps a vault in a real folder. Operations on a named file check the name with validName before
 * _path joins it to the folder, since _path itself checks nothing. Whole-file reads end in
 * readWhole and whole-file replacements in vault_io::writeFile, while appends, ranges and pieces
 * open the file themselves. The task-returning methods never await anything, so their disk work
 * blocks the thread that runs them. Nothing here locks: two writes of one name must not overlap,
 * because they would share the same ".tmp" file.
 */
#include "app/core/vault_io.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Uses the same encoding as QFile, so that std::filesystem and the Qt calls reach the same file
// for names outside ASCII.
std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Sees only what has already left QFile's own buffer, so callers flush first. A failure leaves its
// reason in errno.
bool syncToDisk(QFile& file) {
#ifdef Q_OS_WIN
  return ::_commit(file.handle()) == 0;
#else
  return ::fsync(file.handle()) == 0;
#endif
}

QString errnoText(int err) {
  return QString::fromStdString(std::generic_category().message(err));
}

// The reverse of fsPath, so a name listed from the folder can be handed back to the vault.
QString nameOf(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  return QString::fromStdWString(path.filename().wstring());
#else
  return QFile::decodeName(QByteArray::fromStdString(path.filename().string()));
#endif
}

#ifndef Q_OS_WIN
// Writes all of bytes to fd; false on any error.
bool writeAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // The system may take fewer bytes than offered: if 6 of 10 are written, the next turn offers
    // the remaining 4.
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// A file made by an append is only found after a power cut once its folder's entry is on the disk too.
void syncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
#endif

// All bytes of the file, or none when it cannot be opened or read, or holds more than maxBytes (when
// maxBytes is not negative). The stores read thousands of small files at start: this costs one open, one
// status and two reads each.
#ifdef Q_OS_WIN
std::optional<QByteArray> readWhole(const QString& path, qint64 maxBytes) {
  QFile f(path);
  // The size is tested before reading, so an oversized file costs no memory; a negative maxBytes
  // means no limit.
  if (!f.open(QIODevice::ReadOnly) || (maxBytes >= 0 && f.size() > maxBytes)) return std::nullopt;
  QByteArray bytes = maxBytes >= 0 ? f.read(maxBytes + 1) : f.readAll();  // a file that grew stops here
  if (f.error() != QFileDevice::NoError || (maxBytes >= 0 && bytes.size() > maxBytes)) return std::nullopt;
  return bytes;
}
#else
std::optional<QByteArray> readWhole(const QString& path, qint64 maxBytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<QByteArray> out;
  if (::fstat(fd, &st) == 0 && (maxBytes < 0 || st.st_size <= maxBytes)) {
    // The extra byte lets the end show without enlarging the buffer: a 100-byte file fills 100 of
    // 101 bytes, and the second read answers 0.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
      // A full buffer must grow before the next read, because a read into no space answers 0 and
      // would pass for the end of the file. From 101 bytes it grows to 4298.
      if (have == bytes.size()) {
        if (maxBytes >= 0 && have > maxBytes) break;  // grew past the limit meanwhile
        bytes.resize(have * 2 + 4096);
      }
      const ssize_t n = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        bytes.truncate(have);
        // The limit is tested again because a growing file can pass it inside an enlarged buffer:
        // with a limit of 100 and a first size of 50, the buffer grows from 51 to 4198 bytes, and
        // 250 bytes could have arrived by now.
        if (maxBytes < 0 || have <= maxBytes) out = std::move(bytes);
        break;
      }
      have += n;
    }
  }
  ::close(fd);
  return out;
}
#endif

}  // namespace

IoVault::IoVault(QString folder) : _folder(std::move(folder)) {
  QDir().mkpath(_folder);
}

VaultPtr IoVault::sub(const QString& name) {
  if (!validName(name)) throw VaultError(name, QStringLiteral("invalid folder name"));
  return std::make_shared<IoVault>(_path(name));
}

QCoro::Task<QStringList> IoVault::names() {
  QStringList out;
  std::error_code ec;
  // With an error code the iterator does not throw; a folder that cannot be opened gives an empty
  // list.
  std::filesystem::directory_iterator it(fsPath(_folder), ec), end;
  // Whatever was gathered before an error is still answered.
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so an entry whose type cannot be told is skipped while the walk goes on.
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc) || typeEc) continue;
    out << nameOf(it->path());
  }
  co_return out;
}

QCoro::Task<std::optional<QByteArray>> IoVault::read(QString name) {
  co_return readBytes(name);
}

QCoro::Task<std::optional<QByteArray>> IoVault::readAtMost(QString name, qint64 maxBytes) {
  // A negative limit is refused here because readWhole would take it as no limit at all.
  if (!validName(name) || maxBytes < 0) co_return std::nullopt;
  co_return readWhole(_path(name), maxBytes);
}

std::optional<QString> IoVault::readText(const QString& name) {
  const std::optional<QByteArray> bytes = readBytes(name);
  if (!bytes) return std::nullopt;
  return QString::fromUtf8(*bytes);
}

QCoro::Task<> IoVault::write(QString name, QByteArray bytes) {
  if (!validName(name)) throw VaultError(name, QStringLiteral("invalid file name"));
  // A VaultError from here names the full path, whereas the one for an invalid name carries the
  // bare name. Both reach the caller when it awaits the task.
  vault_io::writeFile(_path(name), bytes);
  co_return;
}

bool IoVault::writeText(const QString& name, const QString& text) {
  if (!validName(name)) return false;
  try {
    vault_io::writeFile(_path(name), text.toUtf8());
    return true;
  } catch (const VaultError&) {
    return false;
  }
}

void IoVault::appendText(const QString& name, const QString& text) {
  if (!validName(name)) return;
  QFile f(_path(name));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  f.write(text.toUtf8());
  // This hands the bytes to the system but does not wait for the disk; appendSynced does.
  f.flush();
}

QCoro::Task<> IoVault::remove(QString name) {
  if (validName(name)) QFile::remove(_path(name));
  co_return;
}

std::optional<QByteArray> IoVault::readBytes(const QString& name) {
  if (!validName(name)) return std::nullopt;
  return readWhole(_path(name), -1);
}

bool IoVault::writeBytes(const QString& name, const QByteArray& bytes) {
  if (!validName(name)) return false;
  try {
    vault_io::writeFile(_path(name), bytes);
    return true;
  } catch (const VaultError&) {
    return false;
  }
}

bool IoVault::appendSynced(const QString& name, const QByteArray& bytes) {
  if (!validName(name)) return false;
#ifdef Q_OS_WIN
  QFile f(_path(name));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  // The order matters: syncing before the flush would miss bytes still in QFile's buffer.
  return f.write(bytes) == bytes.size() && f.flush() && syncToDisk(f);
#else
  const QByteArray path = QFile::encodeName(_path(name));
  // Opened first without O_CREAT, to learn whether the file exists; only ENOENT leads to the
  // creating open, and made then records that the folder's entry needs a sync too. If another
  // process creates the file in between, the second open simply appends to it.
  int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const bool made = fd < 0 && errno == ENOENT;
  if (made) fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
  ::close(fd);
  if (ok && made) syncFolder(_folder);
  return ok;
#endif
}

std::optional<QByteArray> IoVault::readRange(const QString& name, qint64 from, qint64 count) {
  if (!validName(name) || from < 0 || count < 0) return std::nullopt;
#ifdef Q_OS_WIN
  QFile f(_path(name));
  if (!f.open(QIODevice::ReadOnly) || f.size() - from < count || !f.seek(from)) return std::nullopt;
  QByteArray bytes = f.read(count);
  if (f.error() != QFileDevice::NoError || bytes.size() != count) return std::nullopt;
  return bytes;
#else
  const int fd = ::open(QFile::encodeName(_path(name)).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // An offset past the end makes the difference negative, so it fails even for a count of 0; an
  // offset exactly at the end with count 0 gives empty bytes.
  if (::fstat(fd, &st) != 0 || st.st_size - from < count) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray bytes(qsizetype(count), Qt::Uninitialized);
  qsizetype have = 0;
  while (have < count) {
    // pread takes its own offset, so a short read goes on where it stopped: from 100 with count
    // 50, after 30 bytes the next call asks for 20 at 130.
    const ssize_t n = ::pread(fd, bytes.data() + have, size_t(count - have), off_t(from + have));
    if (n < 0 && errno == EINTR) continue;
    // The file may have shrunk since its size was taken; the incomplete result is then refused
    // below.
    if (n <= 0) break;
    have += n;
  }
  ::close(fd);
  if (have != count) return std::nullopt;
  return bytes;
#endif
}

bool IoVault::readPieces(const QString& name, qsizetype piece,
                         const std::function<bool(QByteArrayView)>& take) {
  if (!validName(name) || piece <= 0) return false;
  QFile f(_path(name));
  // Unbuffered, so the bytes go straight into the one buffer below without a second copy held by
  // QFile.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
  QByteArray buffer(piece, Qt::Uninitialized);
  for (;;) {
    const qint64 n = f.read(buffer.data(), piece);
    if (n < 0) return false;
    // The view points into a buffer that the next read overwrites, so take must copy whatever it
    // keeps. Stopping early counts as success.
    if (n == 0 || !take(QByteArrayView(buffer.constData(), n))) return true;
  }
}

QHash<QString, qint64> IoVault::fileSizes() {
  QHash<QString, qint64> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(fsPath(_folder), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || fileEc) continue;
    const auto size = it->file_size(fileEc);
    // A file that vanishes or cannot be measured is left out alone; the others keep their sizes.
    if (!fileEc) out.insert(nameOf(it->path()), qint64(size));
  }
  return out;
}

namespace vault_io {

void writeFile(const QString& path, const QByteArray& bytes) {
  // The temporary file sits beside its target, so the rename stays within one folder. After a
  // failure it may remain, and the next write of that name truncates it.
  const QString tmp = path + QStringLiteral(".tmp");
  QFile f(tmp);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw VaultError(path, f.errorString());
  if (f.write(bytes) != bytes.size() || !f.flush()) throw VaultError(path, f.errorString());
  // The data must be on the disk before the rename, or a power cut could leave the new name on
  // incomplete contents. QFile knows nothing of this call, so the reason comes from errno.
  if (!syncToDisk(f)) throw VaultError(path, errnoText(errno));
  // Closed before the rename because Windows does not normally rename a file that is still open.
  f.close();
  if (f.error() != QFileDevice::NoError) throw VaultError(path, f.errorString());
  std::error_code ec;
  std::filesystem::rename(fsPath(tmp), fsPath(path), ec);
  if (ec) throw VaultError(path, QString::fromStdString(ec.message()));
}

std::shared_ptr<IoVault> ioVaultAt(const QString& documents) {
  const QString target = documents + QStringLiteral("/Pondlark");
  const QString older = documents + QStringLiteral("/marbelo");
  std::error_code ec;
  // This must come before the IoVault is made, whose constructor creates the target and would
  // thereby rule out the move. When the target's state cannot be told, ec is set and nothing is
  // moved.
  if (!std::filesystem::exists(fsPath(target), ec) && !ec &&
      std::filesystem::is_directory(fsPath(older), ec) && !ec) {
    std::filesystem::rename(fsPath(older), fsPath(target), ec);  // a failure leaves it where it is
  }
  return std::make_shared<IoVault>(target);
}

}  // namespace vault_io
