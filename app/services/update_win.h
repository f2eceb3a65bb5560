// The self-update of a Windows installation: version file, archive, checks, stage and the apply scripts.
#pragma once

#include <QCoroTask>
#include <QString>

#include "app/services/session_services.h"
#include "app/services/update_archive.h"

struct Runtime;
class UpdateSystem;

// The server's version file.
struct UpdateVersion {
  qint64 build = 0;
  QString sha256;  // lower case
  QString url = QStringLiteral("/download/pondlark-win.zip");
};

class WinUpdate : public WinUpdateService {
 public:
  static constexpr const char* kVersionPath = "/download/pondlark-win-version.json";
  static constexpr const char* kProgramName = "pondlark.exe";

  // Both must outlive every run. The limits bound what an archive may unpack to.
  WinUpdate(Runtime& runtime, UpdateSystem& system, update_archive::Limits limits = {});

  // The whole update, once at a time per process: every outcome is one "[winupdate]" log line; when it
  // applies an update the process ends. Never throws. The version file and the archive come only over
  // HTTPS from the server of base (the address without "/api"). A run that stops removes its working
  // folder; each run first removes those that runs killed or applied left behind.
  QCoro::Task<> checkAndApply(QString base, qint64 build) override;

  // The batch script that waits for the process, copies the stage over the install folder, restarts the
  // program and cleans up; paths as the system writes them.
  static QString batScript(qint64 pid, const QString& stage, const QString& install, const QString& program,
                           const QString& archive, const QString& launcher);
  // The one-line script that runs the batch script hidden.
  static QString vbsScript(const QString& bat);
  // Reads the version file; throws std::runtime_error when it is malformed.
  static UpdateVersion readVersion(const QByteArray& body);
  // The archive's address: url itself when it begins with "http", else base followed by url unchanged.
  static QString archiveAddress(const QString& base, const QString& url);

 private:
  QCoro::Task<> _run(QString base, qint64 build);

  Runtime& _runtime;
  UpdateSystem& _system;
  update_archive::Limits _limits;
};
