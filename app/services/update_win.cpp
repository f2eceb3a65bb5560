#include "app/services/update_win.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLockFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/core/applog.h"
#include "app/core/json.h"
#include "app/core/runtime.h"
#include "app/core/vault_io.h"
#include "app/services/own_thread.h"
#include "app/services/update_archive.h"
#include "app/services/update_fetch.h"
#include "app/services/update_system.h"

namespace {

bool gRunning = false;  // one run at a time in the process

const QString kTag = QStringLiteral("[winupdate] ");
// Working folders are "plupd" and a unique ending; each holds this lock while its run lives.
const QString kWorkPrefix = QStringLiteral("plupd");
const QString kRunLock = QStringLiteral("run.lock");

class Stop : public std::runtime_error {
 public:
  // A stop whose whole line is already logged.
  Stop() : std::runtime_error("stopped") {}
};

[[noreturn]] void stop(const QString& line) {
  AppLog::e(kTag + line);
  throw Stop();
}

// Only the server itself, over HTTPS: the same scheme, host and port as the base address.
bool sameServer(const QUrl& base, const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && url.host() == base.host() &&
         url.port(443) == base.port(443) && url.userInfo().isEmpty();
}

// address: the text the URL was made from, as the log shows it.
QUrl requireServer(const QUrl& base, const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    stop(QStringLiteral("https 가 아닌 주소 — 중단: ") + address);
  if (!sameServer(base, url)) stop(QStringLiteral("서버 밖의 주소 — 중단: ") + address);
  return url;
}

// A percent sign in a batch file starts a variable; doubled it stands for itself.
QString batPath(const QString& path) {
  QString out = path;
  out.replace(u'%', QLatin1String("%%"));
  return u'"' + out + u'"';
}

QByteArray utf16WithBom(const QString& text) {
  QByteArray out("\xFF\xFE", 2);
  for (QChar c : text) {
    const char16_t u = c.unicode();
    out.append(char(u & 0xFF)).append(char(u >> 8));
  }
  return out;
}

QString sha256Of(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file))
    throw std::runtime_error((path + QStringLiteral(": cannot be read")).toStdString());
  return QString::fromLatin1(hash.result().toHex());
}

// The working folders that no live run holds: those of runs that were killed, and those of applied
// updates, which the scripts leave behind.
void sweepLeftovers(const QString& temp) {
  const QStringList found =
      QDir(temp).entryList({kWorkPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : found) {
    const QString dir = temp + u'/' + name;
    QLockFile other(dir + u'/' + kRunLock);
    other.setStaleLockTime(0);  // only a dead owner makes a lock stale, never its age
    if (!other.tryLock(0)) continue;
    other.unlock();
    QDir(dir).removeRecursively();
  }
}

[[noreturn]] void stopFor(const update_archive::Problem& problem) {
  using update_archive::Problem;
  switch (problem.kind) {
    case Problem::unsafe:
      stop(QStringLiteral("압축 안의 위험한 항목 — 중단: ") + problem.detail);
    case Problem::tooBig:
      stop(QStringLiteral("압축이 너무 큼 — 중단: ") + problem.detail);
    case Problem::unreadable:
      stop(QStringLiteral("압축 풀기 실패: ") + problem.detail);
    case Problem::unwritable:
      break;
  }
  throw std::runtime_error(problem.detail.toStdString());
}

}  // namespace

WinUpdate::WinUpdate(Runtime& runtime, UpdateSystem& system, update_archive::Limits limits)
    : _runtime(runtime), _system(system), _limits(limits) {}

UpdateVersion WinUpdate::readVersion(const QByteArray& body) {
  const Json j = json::parse(body);
  if (!j.is_object()) throw std::runtime_error("the version file is not a JSON object");
  UpdateVersion v;
  if (const auto it = j.find("build"); it != j.end() && !it->is_null()) {
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      v.build = it->get<qint64>();
    } else if (it->is_number_unsigned()) {
      v.build = qint64(std::min<quint64>(it->get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    } else if (it->is_number_float()) {
      const double d = std::trunc(it->get<double>());
      v.build = d >= 9.2e18    ? std::numeric_limits<qint64>::max()
                : d <= -9.2e18 ? std::numeric_limits<qint64>::min()
                               : qint64(d);
    } else {
      throw std::runtime_error("build is not a number");
    }
  }
  if (const auto it = j.find("sha256"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) throw std::runtime_error("sha256 is not a text");
    v.sha256 = QString::fromStdString(it->get<std::string>()).toLower();
  }
  if (const auto it = j.find("url"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) throw std::runtime_error("url is not a text");
    v.url = QString::fromStdString(it->get<std::string>());
  }
  return v;
}

QString WinUpdate::archiveAddress(const QString& base, const QString& url) {
  return url.startsWith(QLatin1String("http")) ? url : base + url;
}

QString WinUpdate::batScript(qint64 pid, const QString& stage, const QString& install, const QString& program,
                             const QString& archive, const QString& launcher) {
  const QString id = QString::number(pid);
  const QStringList lines = {
      QStringLiteral("@echo off"),
      // Paths may hold any letter of the user's name; the lines below are read as UTF-8.
      QStringLiteral("chcp 65001>nul"),
      QStringLiteral(":wait"),
      QStringLiteral("tasklist /fi \"PID eq ") + id + QStringLiteral("\" | find \"") + id +
          QStringLiteral("\" >nul 2>&1 && ( ping -n 2 127.0.0.1 >nul & goto wait )"),
      QStringLiteral("robocopy ") + batPath(stage) + u' ' + batPath(install) +
          QStringLiteral(" /e /r:3 /w:1 >nul"),
      QStringLiteral("start \"\" ") + batPath(program),
      QStringLiteral("rd /s /q ") + batPath(stage) + QStringLiteral(" >nul 2>&1"),
      QStringLiteral("del ") + batPath(archive) + QStringLiteral(" >nul 2>&1"),
      QStringLiteral("del ") + batPath(launcher) + QStringLiteral(" >nul 2>&1"),
      QStringLiteral("(goto) 2>nul & del \"%~f0\""),
  };
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString WinUpdate::vbsScript(const QString& bat) {
  // cmd /c drops the outermost quotes of its command, so the quoted path goes inside a second pair: a
  // path with "&" or brackets stays one path. Inside the literal each quote is doubled.
  return QStringLiteral("CreateObject(\"WScript.Shell\").Run \"cmd /c \"\"\"\"") + bat +
         QStringLiteral("\"\"\"\"\", 0, False\r\n");
}

QCoro::Task<> WinUpdate::checkAndApply(QString base, qint64 build) {
  if (!_system.canApply()) {
    AppLog::i(kTag + QStringLiteral("업데이트는 Windows 에서만 — 건너뜀"));
    co_return;
  }
  if (gRunning) co_return;
  gRunning = true;
  try {
    sweepLeftovers(_system.tempFolder());
    co_await _run(std::move(base), build);
  } catch (const Stop&) {
  } catch (const std::exception& e) {
    AppLog::e(kTag + QStringLiteral("실패(그대로 실행 유지): ") + QString::fromUtf8(e.what()));
  } catch (...) {
    AppLog::e(kTag + QStringLiteral("실패(그대로 실행 유지): unknown failure"));
  }
  gRunning = false;
}

QCoro::Task<> WinUpdate::_run(QString base, qint64 running) {
  while (base.endsWith(u'/'))
    base.chop(1);
  const QUrl server(base, QUrl::StrictMode);
  requireServer(server, base);
  const QUrl versionUrl = requireServer(server, base + QLatin1String(kVersionPath));

  UpdateFetch fetch(_runtime.timers);
  const UpdateVersion v = readVersion(co_await fetch.get(versionUrl));
  if (running >= v.build) {
    AppLog::i(kTag + QStringLiteral("최신 (서버 build %1 ≤ 현재 %2)").arg(v.build).arg(running));
    co_return;
  }
  AppLog::i(kTag + QStringLiteral("새 버전 build %1 (현재 %2) 내려받는 중").arg(v.build).arg(running));

  const QString program = _system.programPath();
  const QString install = QFileInfo(program).absolutePath();
  // A run that stops takes its working folder with it; the lock goes first, Windows keeps it open.
  QTemporaryDir work(_system.tempFolder() + u'/' + kWorkPrefix + QStringLiteral("XXXXXX"));
  if (!work.isValid())
    throw std::runtime_error(("cannot create a working folder: " + work.errorString()).toStdString());
  const QString dir = work.path();
  QLockFile lock(dir + u'/' + kRunLock);
  lock.setStaleLockTime(0);
  if (!lock.tryLock(0)) throw std::runtime_error(("cannot lock " + dir).toStdString());
  const QUrl archiveAt = requireServer(server, archiveAddress(base, v.url));
  const QString archive = dir + QStringLiteral("/update.zip");
  co_await fetch.download(archiveAt, archive);

  const QString digest = sha256Of(archive);
  if (digest != v.sha256)
    stop(QStringLiteral("sha256 불일치 — 중단 (받은 ") + digest + QStringLiteral(" != ") + v.sha256 + u')');

  if (auto problem = update_archive::entryProblem(archive, _limits)) stopFor(*problem);
  const QString stage = dir + QStringLiteral("/stage");
  if (!QDir().mkpath(stage)) throw std::runtime_error(("cannot create " + stage).toStdString());
  // The entry list may understate what comes out: the extraction counts again as it writes. Off the UI
  // thread, as a few hundred MB take a while; it touches nothing but these paths.
  // The task is made before the await, in a statement of its own: GCC 12 mishandles a lambda temporary
  // that lives across a co_await.
  QCoro::Task<std::optional<update_archive::Problem>> extraction = onOwnThread(
      [archive, stage, limits = _limits] { return update_archive::extract(archive, stage, limits); });
  if (auto problem = co_await std::move(extraction)) stopFor(*problem);
  if (auto problem = update_archive::strayPath(stage))
    stop(QStringLiteral("압축 안의 위험한 항목 — 중단: ") + *problem);
  if (!QFileInfo(stage + u'/' + QLatin1String(kProgramName)).isFile())
    stop(QStringLiteral("받은 것에 pondlark.exe 가 없음 — 중단"));

  const QString bat = dir + QStringLiteral("/apply.bat");
  const QString vbs = dir + QStringLiteral("/apply.vbs");
  auto native = [](const QString& path) { return QDir::toNativeSeparators(path); };
  vault_io::writeFile(bat, batScript(_system.processId(), native(stage), native(install), native(program),
                                     native(archive), native(vbs))
                               .toUtf8());
  vault_io::writeFile(vbs, utf16WithBom(vbsScript(native(bat))));

  AppLog::i(kTag + QStringLiteral("교체 시작 (build %1) → 재시작").arg(v.build));
  if (!_system.startDetached(QStringLiteral("wscript"),
                             {QStringLiteral("//B"), QStringLiteral("//Nologo"), native(vbs)}))
    throw std::runtime_error("wscript cannot be started");
  // The scripts run from the folder now; the next run clears it.
  work.setAutoRemove(false);
  _system.exitProcess(0);
}
