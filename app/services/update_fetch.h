// The self-update's own HTTP client: a connect and a receive time-out on the injected timers, answers
// outside 200..299 as failures, and downloads straight into a file.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;
class Timers;

class UpdateFetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UpdateFetch {
 public:
  static constexpr qint64 kConnectTimeoutMs = 10'000;
  // The longest silence while the answer comes in.
  static constexpr qint64 kReceiveTimeoutMs = 120'000;

  explicit UpdateFetch(Timers& timers);
  ~UpdateFetch();
  UpdateFetch(const UpdateFetch&) = delete;
  UpdateFetch& operator=(const UpdateFetch&) = delete;

  // The answer's body; throws UpdateFetchError.
  QCoro::Task<QByteArray> get(QUrl url);
  // Writes the answer's body to path; throws UpdateFetchError.
  QCoro::Task<> download(QUrl url, QString path);

 private:
  QCoro::Task<QByteArray> _exchange(QUrl url, QString path);

  Timers& _timers;
  std::unique_ptr<QNetworkAccessManager> _nam;
};
