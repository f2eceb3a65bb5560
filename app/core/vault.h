// The stores' only way to the disk: a folder of named files and sub-folders.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A vault operation that reports failures failed; `name` is the file or folder it concerned.
class VaultError : public std::runtime_error {
 public:
  VaultError(const QString& name, const QString& what)
      : std::runtime_error((name + QStringLiteral(": ") + what).toStdString()), _name(name) {}
  const QString& name() const { return _name; }

 private:
  QString _name;
};

class Vault {
 public:
  virtual ~Vault() = default;

  // The vault on the sub-folder `name`, created when missing. Throws VaultError for an invalid name.
  virtual std::shared_ptr<Vault> sub(const QString& name) = 0;

  // Plain files directly in the folder (".tmp" leftovers included), in the platform's order.
  virtual QCoro::Task<QStringList> names() = 0;
  // All bytes of the file; none when it is missing, unreadable or the name is invalid.
  virtual QCoro::Task<std::optional<QByteArray>> read(QString name) = 0;
  // The same for a file that may be hostile or damaged: none as well when it holds more than
  // maxBytes, which is checked before anything is read.
  virtual QCoro::Task<std::optional<QByteArray>> readAtMost(QString name, qint64 maxBytes) = 0;
  // The file as UTF-8 (malformed sequences become U+FFFD); none when missing or unreadable.
  virtual std::optional<QString> readText(const QString& name) = 0;

  // Replaces the file whole (name + ".tmp", flushed to disk, renamed over it); throws VaultError when
  // it could not, leaving the old file as it was.
  virtual QCoro::Task<> write(QString name, QByteArray bytes) = 0;
  // The same with the text as UTF-8; never throws. Answers whether the file now holds the text; callers
  // that carry on when the disk refuses may ignore it.
  virtual bool writeText(const QString& name, const QString& text) = 0;
  // Appends the text as UTF-8, creating the file when missing; errors are ignored.
  virtual void appendText(const QString& name, const QString& text) = 0;
  // Deletes the file; a missing file and every error are ignored.
  virtual QCoro::Task<> remove(QString name) = 0;

  // Immediate byte forms, for a store that writes often and must know when its data is on the disk.
  // The defaults go through the text operations above (with no flush to the disk for appends); a
  // vault over real files answers them directly.
  //
  // All bytes of the file; none when it is missing, unreadable or the name is invalid.
  virtual std::optional<QByteArray> readBytes(const QString& name);
  // Replaces the file whole as write does; answers whether the file now holds the bytes.
  virtual bool writeBytes(const QString& name, const QByteArray& bytes);
  // Appends the bytes, creating the file when missing, and flushes them to the disk; answers whether
  // all of them got there. After a false answer the file may end in part of them.
  virtual bool appendSynced(const QString& name, const QByteArray& bytes);
  // The count bytes of the file that start at byte `from`; none when the file is missing, unreadable,
  // shorter than from + count, or the name is invalid.
  virtual std::optional<QByteArray> readRange(const QString& name, qint64 from, qint64 count);
  // The file's bytes from its start, handed to `take` in pieces of at most `piece` bytes, in order, until
  // `take` answers false or the file ends: a file of any size costs the memory of one piece. False when
  // the file is missing, unreadable or the name is invalid (pieces may have been handed over before).
  virtual bool readPieces(const QString& name, qsizetype piece,
                          const std::function<bool(QByteArrayView)>& take);
  // The plain files directly in the folder with their sizes in bytes; empty when the vault cannot
  // tell (the caller then takes nothing as known about the files).
  virtual QHash<QString, qint64> fileSizes();

  // A name the vault accepts: one plain path segment, not "." and without "..", "/", "\", ":" or NUL,
  // so that a name taken from a file or the server can never reach outside the folder; and one that
  // names the same plain file on Windows too: no control characters, none of < > " | ? *, no trailing
  // dot or blank, and not a device name (CON, NUL.txt, COM1, LPT1.png, ...).
  static bool validName(const QString& name);
};

using VaultPtr = std::shared_ptr<Vault>;
