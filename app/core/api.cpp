#include "app/core/api.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

#include "app/core/applog.h"
#include "app/core/clock.h"
#include "app/core/runtime.h"
#include "app/core/text_bound.h"

HttpFailure::HttpFailure(Cause cause, int status, QByteArray body, const std::string& what)
    : std::runtime_error(what), _cause(cause), _status(status), _body(std::move(body)) {}

namespace {

const QString kTimeoutMsg = QStringLiteral("서버 응답이 늦어요. 잠시 뒤 다시 해 주세요");
const QString kCertMsg = QStringLiteral("서버 인증서 오류");
const QString kNetworkMsg = QStringLiteral("서버에 연결할 수 없어요. 인터넷 연결을 확인해 주세요");
// What Qt holds of an answer before it is taken, and the most room made ahead for a declared length.
constexpr qint64 kReadChunkBytes = 1 << 20;
constexpr qint64 kReserveMaxBytes = 256 << 20;
// An error answer is read on the UI thread, so only as long as a success answer read there; a longer
// one (its code and message fit in far less) gives the generic message of its status.
constexpr qsizetype kErrorBodyBytes = Api::kWorkerBytes;

int portOf(const QUrl& u) {
  return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// Qt has a single transfer time-out; the three bounds of an exchange are kept here instead, on the
// injected timers. Each phase ends at the first sign that the next one began. Each is a gap, and an
// answer that trickles keeps every gap short, so the whole exchange has a deadline as well.
// Redirects are followed only within the origin the request was made for: the request carries the
// token, and another host must neither see it nor answer for the server.
class ExchangeWatch {
 public:
  ExchangeWatch(Runtime& runtime, QNetworkReply* reply, qint64 bodyBytes, bool hasBody)
      : _timers(runtime.timers),
        _clock(runtime.clock),
        _reply(reply),
        _origin(reply->request().url()),
        _bodyBytes(bodyBytes),
        _hasBody(hasBody),
        _startedMs(_clock.monoMs()) {
    _arm(Api::kConnectTimeoutMs);
    _deadlineMs = Api::deadlineFor(bodyBytes);
    _deadline = _timers.once(_deadlineMs, [this] { _expire(); });
    auto connected = [this] {
      if (_phase != Phase::connect) return;
      _phase = _hasBody ? Phase::send : Phase::receive;
      _arm(_hasBody ? Api::kSendTimeoutMs : Api::kReceiveTimeoutMs);
    };
    auto sent = [this] {
      if (_phase == Phase::connect || _phase == Phase::send) {
        _phase = Phase::receive;
        _arm(Api::kReceiveTimeoutMs);
      }
    };
    auto heard = [this] {
      _phase = Phase::receive;
      _arm(Api::kReceiveTimeoutMs);
    };
    QObject::connect(reply, &QNetworkReply::encrypted, &_ctx, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &_ctx, [this, connected](qint64 done, qint64) {
      if (done <= 0) return;
      connected();
      if (_phase == Phase::send) _arm(Api::kSendTimeoutMs);  // the body is still moving
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &_ctx, sent);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &_ctx, [this, heard] {
      heard();
      _declared();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &_ctx, heard);
    QObject::connect(reply, &QNetworkReply::readyRead, &_ctx, heard);  // progress is throttled, this is not
    QObject::connect(reply, &QNetworkReply::redirected, &_ctx, [this](const QUrl& to) {
      if (sameOrigin(_origin, to)) {
        emit _reply->redirectAllowed();
      } else {
        _refused = to;
        _reply->abort();
      }
    });
  }

  bool timedOut() const { return _timedOut; }
  // Where a refused redirect pointed, if one did.
  const std::optional<QUrl>& refusedRedirect() const { return _refused; }
  void finish() {
    _timer.cancel();
    _deadline.cancel();
  }

  static bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
  }

 private:
  enum class Phase { connect, send, receive };

  void _arm(qint64 ms) {
    _timer = _timers.once(ms, [this] { _expire(); });
  }

  void _expire() {
    _timedOut = true;
    _reply->abort();
  }

  // A declared length earns its transfer time; the deadline keeps counting from the start.
  void _declared() {
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) return;
    const qint64 allowed = Api::deadlineFor(_bodyBytes + std::max<qint64>(0, length.toLongLong()));
    if (allowed <= _deadlineMs) return;
    _deadlineMs = allowed;
    const qint64 left = std::max<qint64>(0, _startedMs + allowed - _clock.monoMs());
    _deadline = _timers.once(left, [this] { _expire(); });
  }

  Timers& _timers;
  Clock& _clock;
  QNetworkReply* _reply;
  QUrl _origin;
  qint64 _bodyBytes;
  bool _hasBody;
  qint64 _startedMs;
  qint64 _deadlineMs = 0;
  Phase _phase = Phase::connect;
  bool _timedOut = false;
  std::optional<QUrl> _refused;
  TimerHandle _timer;
  TimerHandle _deadline;
  QObject _ctx;  // ends every connection above when the watch goes
};

// Failures of the transport itself (connection, TLS, proxy, a broken or cut-short answer), as opposed to
// the codes Qt derives from an answer's HTTP status (which reach into the proxy and protocol ranges:
// 407, 400 and 418 among them).
bool transportFailed(QNetworkReply::NetworkError e) {
  const int code = int(e);
  return (code >= 1 && code <= 99) || (code >= 101 && code <= 104) || e == QNetworkReply::UnknownProxyError ||
         e == QNetworkReply::ProtocolFailure;
}

QString originOf(const QUrl& url) {
  return url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

ApiError transportError(HttpFailure::Cause cause) {
  switch (cause) {
    case HttpFailure::Cause::timeout:
      return ApiError(0, QStringLiteral("timeout"), kTimeoutMsg);
    case HttpFailure::Cause::cert:
      return ApiError(0, QStringLiteral("cert"), kCertMsg);
    default:
      return ApiError(0, QStringLiteral("network"), kNetworkMsg);
  }
}

}  // namespace

Api::Api(const QString& base_, QString token_, Runtime& runtime)
    : token(std::move(token_)),
      base(apiBase(base_)),
      _runtime(runtime),
      _nam(new QNetworkAccessManager),
      _worker(std::make_unique<Worker>()) {
  _nam->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

Api::~Api() {
  // Calls still in flight end now as network failures; they see the client gone and touch nothing. A
  // long answer being read on the worker stops at its next step, so the worker's join is short; the
  // answers still waiting for it are dropped, and their callers told.
  _alive.reset();
  _stop->store(true);
  for (QNetworkReply* reply : _nam->findChildren<QNetworkReply*>())
    reply->abort();
}

qint64 Api::deadlineFor(qint64 bytes) {
  const qint64 extra = std::max<qint64>(0, bytes) / kDeadlineBytesPerSecond * 1'000;
  return std::min(kDeadlineMs + extra, kDeadlineMaxMs);
}

QString Api::apiBase(const QString& base) {
  QString b = base.trimmed();
  while (b.endsWith(u'/'))
    b.chop(1);
  if (b.endsWith(QLatin1String("/api"))) return b;
  return b + QLatin1String("/api");
}

Json Api::_body(const QByteArray& bytes, const std::atomic<bool>* stop) {
  json::Refusal refused;
  Json body = json::parseWire(bytes.constData(), bytes.constData() + bytes.size(), &refused, stop);
  if (refused) throw UnreadableAnswer(refused.text().toStdString());
  return body;
}

QCoro::Task<bool> Api::_onWorker(std::function<void()> work) {
  return _worker->run(std::move(work));
}

const Json& Api::asObject(const Json& body) {
  if (!body.is_object()) throw models::ReadError("the answer is not an object");
  return body;
}

ApiError Api::toError(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    return e;
  } catch (const HttpFailure& e) {
    if (!e.hasAnswer()) return transportError(e.cause());
    const Json body = e.body().size() <= kErrorBodyBytes ? json::parseWire(e.body()) : Json();
    const Json& code = models::field(body, "error");
    if (body.is_object() && !code.is_null())
      return ApiError(e.status(), models::boundedStr(code, text_bound::kNameGraphemes),
                      models::boundedStr(models::field(body, "message"), text_bound::kSentenceGraphemes));
    return ApiError(e.status(), QStringLiteral("http"),
                    QStringLiteral("서버 오류 (HTTP %1)").arg(e.status()));
  } catch (const std::exception& e) {
    // An answer that is not JSON, or of a shape no reader expects: the reader's words are for the log;
    // the user is told what a page in the server's place means.
    AppLog::e(QStringLiteral("[api] 읽을 수 없는 응답: ") + QString::fromUtf8(e.what()));
    return ApiError(0, QStringLiteral("error"), kNetworkMsg);
  } catch (...) {
    return ApiError(0, QStringLiteral("error"), QStringLiteral("unknown failure"));
  }
}

QCoro::Task<QByteArray> Api::_send(QByteArray method, QString path, QUrlQuery query,
                                   std::optional<Json> body) {
  QUrl url(base + path);
  if (!query.isEmpty()) {
    // Every reserved character encoded, "+" included, so a value reads back exactly as given.
    QStringList parts;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
      parts << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    url.setQuery(parts.join(u'&'), QUrl::StrictMode);
  }
  QNetworkRequest req(url);
  req.setRawHeader("X-Pondlark-Client", "android");
  // A 401 speaks of the token this request carried, which may no longer be the client's. A sign-in
  // carries none: its answer brings the token.
  const bool signIn = path.startsWith(QLatin1String("/auth/"));
  const QString sentToken = signIn ? QString() : token;
  const int sentMark = loginMark;
  if (!sentToken.isEmpty()) req.setRawHeader("Authorization", "Bearer " + sentToken.toUtf8());
  // HTTP/1.1 keeps the per-phase signals the time-outs rely on.
  req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  QByteArray data;
  if (body) {
    data = QByteArray::fromStdString(body->dump(-1, ' ', false, Json::error_handler_t::replace));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  }

  // A POST or PUT without a body still says "Content-Length: 0"; some servers refuse it otherwise.
  const bool carriesLength = body || method == "POST" || method == "PUT";
  QNetworkReply* reply =
      carriesLength ? _nam->sendCustomRequest(req, method, data) : _nam->sendCustomRequest(req, method);
  std::weak_ptr<bool> alive = _alive;
  ExchangeWatch watch(_runtime, reply, data.size(), body.has_value());
  // Taken as it arrives, into room for its declared length: read whole at the end, or grown step by
  // step, an answer of megabytes held the UI thread for a while.
  auto answer = std::make_shared<QByteArray>();
  reply->setReadBufferSize(kReadChunkBytes);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, answer] {
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (declared > 0) answer->reserve(qsizetype(std::min(declared, kReserveMaxBytes)));
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply,
                   [reply, answer] { answer->append(reply->readAll()); });
  co_await reply;
  watch.finish();
  reply->deleteLater();

  const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
  if (alive.expired()) throw HttpFailure(HttpFailure::Cause::network, 0, {}, "the API client is gone");
  if (const std::optional<QUrl>& to = watch.refusedRedirect()) {
    AppLog::e(QStringLiteral("[api] 다른 곳으로 넘기는 응답 따르지 않음: %1 %2 → %3")
                  .arg(QString::fromLatin1(method), path, originOf(*to)));
    throw HttpFailure(HttpFailure::Cause::network, 0, {}, "redirect to another origin");
  }
  if (watch.timedOut()) throw HttpFailure(HttpFailure::Cause::timeout, 0, {}, "time-out");
  if (status == 0 || transportFailed(reply->error())) {
    // No answer, or one cut short (whatever status it began with): tell a refused certificate from
    // every other cause; never ignore TLS errors.
    const auto cause = reply->error() == QNetworkReply::SslHandshakeFailedError ? HttpFailure::Cause::cert
                       : reply->error() == QNetworkReply::TimeoutError          ? HttpFailure::Cause::timeout
                                                                                : HttpFailure::Cause::network;
    throw HttpFailure(cause, 0, {}, reply->errorString().toStdString());
  }
  answer->append(reply->readAll());
  // Qt may tell an error status before it tells the cut: the length the answer declared says it.
  const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
  if (declared.isValid() && declared.toLongLong() > answer->size())
    throw HttpFailure(HttpFailure::Cause::network, 0, {}, "the answer was cut short");
  if (status >= 200 && status <= 299) co_return std::move(*answer);

  if (status == 401 && !sentToken.isEmpty() && sentToken == token && sentMark == loginMark &&
      !path.startsWith(QLatin1String("/auth/")) && onUnauthorized)
    onUnauthorized();
  throw HttpFailure(HttpFailure::Cause::answer, status, std::move(*answer), "HTTP " + std::to_string(status));
}

QCoro::Task<> Api::_callVoid(QCoro::Task<QByteArray> request) {
  std::exception_ptr failure;
  try {
    (void)co_await request;
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  throw toError(failure);
}

QCoro::Task<std::optional<QByteArray>> Api::_image(QCoro::Task<QByteArray> request, bool anyFailure) {
  try {
    co_return co_await request;
  } catch (const HttpFailure& e) {
    if (anyFailure || (e.hasAnswer() && e.status() == 404)) co_return std::nullopt;
    throw;
  } catch (...) {
    if (anyFailure) co_return std::nullopt;
    throw;
  }
}

bool api::usableSegment(const QString& text) {
  return !text.isEmpty() && text != QLatin1String(".") && text != QLatin1String("..");
}

QString api::segment(const QString& text) {
  if (!usableSegment(text)) throw models::ReadError("not a usable path segment");
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// ---- image downloads ----

namespace {
QString png(const QString& pose) {
  return api::segment(pose) + QLatin1String(".png");
}
}  // namespace

QCoro::Task<std::optional<QByteArray>> Api::characterPng(qint64 uid, QString pose, qint64 charVersion) {
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("v"), QString::number(charVersion));
  const QString path =
      QLatin1String("/users/") + QString::number(uid) + QLatin1String("/character/") + png(pose);
  co_return co_await _image(_send("GET", path, q), false);
}

QCoro::Task<std::optional<QByteArray>> Api::myCharacterPng(QString pose) {
  co_return co_await _image(_send("GET", QLatin1String("/me/character/") + png(pose)), false);
}

QCoro::Task<std::optional<QByteArray>> Api::galleryPng(qint64 id, QString pose) {
  const QString path = QLatin1String("/gallery/") + QString::number(id) + u'/' + png(pose);
  co_return co_await _image(_send("GET", path), false);
}

QCoro::Task<std::optional<QByteArray>> Api::libraryPng(qint64 id, QString pose) {
  const QString path = QLatin1String("/me/library/") + QString::number(id) + u'/' + png(pose);
  co_return co_await _image(_send("GET", path), false);
}

QCoro::Task<std::optional<QByteArray>> Api::drawImage(QString id) {
  if (!api::usableSegment(id)) co_return std::nullopt;
  const QString path = QLatin1String("/me/draws/") + api::segment(id) + QLatin1String("/image");
  co_return co_await _image(_send("GET", path), true);
}

QCoro::Task<std::optional<QByteArray>> Api::itemImage(QString id) {
  if (!api::usableSegment(id)) co_return std::nullopt;
  const QString path = QLatin1String("/items/") + api::segment(id) + QLatin1String("/image");
  co_return co_await _image(_send("GET", path), true);
}
