// Sends the app log's tail to the server: at start-up, every ten minutes, after errors, after a crash.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/core/clock.h"
#include "app/core/json.h"

struct Runtime;

class LogShipper {
 public:
  using UploadFn = std::function<QCoro::Task<>(Json body)>;
  using UserFn = std::function<QString()>;

  struct Options {
    QString deviceId{};
    QString os{};
    UploadFn upload{};  // sends one body (the API's log upload)
    UserFn user{};      // the user name to report, asked at each upload
    QString version{};
  };

  static constexpr int kStartupTries = 6;
  static constexpr qint64 kFirstRetryMs = 15'000;  // doubling after each failed start-up try
  static constexpr qint64 kPeriodMs = 600'000;
  static constexpr qsizetype kFirstTail = 65'536;  // characters of the file the first upload sends
  static constexpr qsizetype kMaxTail = 262'144;   // characters any upload sends at most

  // Becomes LogShipper::current() and hears of the log's rotations.
  LogShipper(Options options, Runtime& runtime);
  ~LogShipper();
  LogShipper(const LogShipper&) = delete;
  LogShipper& operator=(const LogShipper&) = delete;

  // The one shipper of the process (the crash handlers use it), or null.
  static LogShipper* current();

  const QString deviceId;
  const QString os;
  const UploadFn upload;
  const UserFn user;
  const QString version;
  qint64 errorDelay = 30'000;

  // The start-up tries (not awaited) and the ten-minute timer.
  void start();
  // One upload with reason "startup", "periodic", "error" or "panic"; true when it went through or
  // there was nothing new to send. Never throws.
  QCoro::Task<bool> ship(QString reason, QString note = {}, bool onlyNew = false);
  // Collects an error text for one upload errorDelay later, sent only if condition (the last one given)
  // still holds then.
  void error(const QString& text, std::function<bool()> condition = {});
  // Ends the periodic and error uploads; errors reported afterwards are kept but not sent.
  void stop();
  // The log started a new file: the next upload sends it from its beginning.
  void rotated();

 private:
  QCoro::Task<> _startupTry(int attempt);
  void _errorDue();

  Timers& _timers;
  qint64 _shipped = -1;  // characters of app.log sent; -1 before the first successful upload
  TimerHandle _periodic;
  TimerHandle _startupRetry;
  TimerHandle _errorTimer;
  bool _errorPending = false;
  bool _stopped = false;
  QStringList _errors;
  std::function<bool()> _errorCond;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
