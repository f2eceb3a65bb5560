#include "app/core/vault_io.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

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
  std::filesystem::directory_iterator it(fsPath(_folder), ec), end;
  // Whatever was gathered before an error is still answered.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc) || typeEc) continue;
#ifdef Q_OS_WIN
    out << QString::fromStdWString(it->path().filename().wstring());
#else
    out << QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
#endif
  }
  co_return out;
}

QCoro::Task<std::optional<QByteArray>> IoVault::read(QString name) {
  if (!validName(name)) co_return std::nullopt;
  QFile f(_path(name));
  if (!f.open(QIODevice::ReadOnly)) co_return std::nullopt;
  QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) co_return std::nullopt;
  co_return bytes;
}

QCoro::Task<std::optional<QByteArray>> IoVault::readAtMost(QString name, qint64 maxBytes) {
  if (!validName(name)) co_return std::nullopt;
  QFile f(_path(name));
  if (!f.open(QIODevice::ReadOnly) || f.size() > maxBytes) co_return std::nullopt;
  QByteArray bytes = f.read(maxBytes + 1);  // a file that grew meanwhile still stops here
  if (f.error() != QFileDevice::NoError || bytes.size() > maxBytes) co_return std::nullopt;
  co_return bytes;
}

std::optional<QString> IoVault::readText(const QString& name) {
  if (!validName(name)) return std::nullopt;
  QFile f(_path(name));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  return QString::fromUtf8(bytes);
}

QCoro::Task<> IoVault::write(QString name, QByteArray bytes) {
  if (!validName(name)) throw VaultError(name, QStringLiteral("invalid file name"));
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
  f.flush();
}

QCoro::Task<> IoVault::remove(QString name) {
  if (validName(name)) QFile::remove(_path(name));
  co_return;
}

namespace vault_io {

void writeFile(const QString& path, const QByteArray& bytes) {
  const QString tmp = path + QStringLiteral(".tmp");
  QFile f(tmp);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw VaultError(path, f.errorString());
  if (f.write(bytes) != bytes.size() || !f.flush()) throw VaultError(path, f.errorString());
  if (!syncToDisk(f)) throw VaultError(path, errnoText(errno));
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
  if (!std::filesystem::exists(fsPath(target), ec) && !ec &&
      std::filesystem::is_directory(fsPath(older), ec) && !ec) {
    std::filesystem::rename(fsPath(older), fsPath(target), ec);  // a failure leaves it where it is
  }
  return std::make_shared<IoVault>(target);
}

}  // namespace vault_io
