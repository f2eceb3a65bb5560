// The app's one client of the server's HTTP API: headers, token, time-outs, the error model, every endpoint.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "app/core/json.h"
#include "app/core/models.h"
#include "app/core/worker.h"

class QNetworkAccessManager;
struct Runtime;

// A failed HTTP exchange before it becomes an ApiError: no answer at all (a transport cause), or an
// answer outside 200..299 (status and body). The two character downloads let it reach their callers.
class HttpFailure : public std::runtime_error {
 public:
  enum class Cause { answer, timeout, cert, network };

  HttpFailure(Cause cause, int status, QByteArray body, const std::string& what);

  Cause cause() const { return _cause; }
  int status() const { return _status; }  // 0 without an answer
  const QByteArray& body() const { return _body; }
  bool hasAnswer() const { return _cause == Cause::answer; }

 private:
  Cause _cause;
  int _status;
  QByteArray _body;
};

// A success answer whose body is not JSON (a portal's page, say) or nests too deep to read.
class UnreadableAnswer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AuthResult {
  QString token;
  User user;
};

struct DrawList {
  QList<DrawItem> items;
  qint64 max = 10;
};

struct InviteResult {
  Room room;
  QList<User> pending;
};

struct GalleryQuery {
  QString sort = QStringLiteral("popular");
  int limit = 24;
  QString cursor{};
  bool mine = false;
};

struct ReportArgs {
  qint64 userId = 0;
  QString reason{};
  QString kind = QStringLiteral("user");
  QString note{};
  QString conv{};
};

class Api {
 public:
  // Bounds on one exchange: establishing the connection, sending the request, each wait for the answer.
  static constexpr qint64 kConnectTimeoutMs = 15'000;
  static constexpr qint64 kSendTimeoutMs = 60'000;
  static constexpr qint64 kReceiveTimeoutMs = 30'000;
  // And on the whole exchange, however the bytes trickle: a minute for a small exchange, one more second
  // for every 32 KiB of the request's body and of the answer's declared length (a picture on a slow
  // line still arrives), at most ten minutes.
  static constexpr qint64 kDeadlineMs = 60'000;
  static constexpr qint64 kDeadlineBytesPerSecond = 32 * 1'024;
  static constexpr qint64 kDeadlineMaxMs = 600'000;
  static qint64 deadlineFor(qint64 bytes);
  // Answers longer than this are parsed, and their records built, on the client's worker thread, so
  // that a long friend list or history page does not hold the UI thread.
  static constexpr qsizetype kWorkerBytes = 256 * 1'024;

  Api(const QString& base, QString token, Runtime& runtime);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Read when each request is sent; "" means none.
  QString token;
  // The API address, ending with "/api".
  QString base;
  // Which sign-in the token belongs to, read when each request is sent: the session raises it at every
  // login and logout, since a new login may bring back the very token an older request carried.
  int loginMark = 0;
  // Runs when a request outside "/auth/" is refused with 401 while a token is set and the request
  // carried that same token under the same loginMark (a refusal of an earlier token or login says
  // nothing of the current one).
  std::function<void()> onUnauthorized;

  static QString apiBase(const QString& base);
  // Any failure as the one error record callers see.
  static ApiError toError(std::exception_ptr failure);
  // The answer as an object; anything else is a read failure.
  static const Json& asObject(const Json& body);

  // ---- sign-in ----
  QCoro::Task<AuthResult> login(QString username, QString password);
  QCoro::Task<AuthResult> signup(QString username, QString password, QString nickname, QString email);

  // ---- the signed-in user and the character ----
  QCoro::Task<User> me();
  QCoro::Task<User> updateNickname(QString nickname);
  QCoro::Task<User> putCharacterStrokes(Json strokes, QString name);
  QCoro::Task<StrokeRecord> myStrokes();
  QCoro::Task<Notices> notices();
  QCoro::Task<> noticesSeen();

  // ---- saved drawings ----
  QCoro::Task<DrawList> draws();
  QCoro::Task<DrawItem> drawSave(QByteArray png);
  QCoro::Task<> drawDelete(QString id);

  // ---- character library ----
  QCoro::Task<LibraryPage> library();
  QCoro::Task<LibChar> libraryKeep();
  QCoro::Task<LibChar> libraryRename(qint64 id, QString name);
  QCoro::Task<> libraryDelete(qint64 id);
  QCoro::Task<StrokeRecord> libraryStrokes(qint64 id);
  QCoro::Task<User> libraryUse(qint64 id);

  // ---- public gallery ----
  QCoro::Task<GalleryPage> gallery(GalleryQuery query = {});
  QCoro::Task<GalleryChar> galleryPublish(QString name);
  QCoro::Task<> galleryDelete(qint64 id);
  QCoro::Task<bool> galleryReport(qint64 id);
  QCoro::Task<StrokeRecord> galleryStrokes(qint64 id);
  QCoro::Task<User> galleryUse(qint64 id);

  // ---- friends and blocks ----
  QCoro::Task<FriendsData> friends();
  QCoro::Task<> friendRequest(QString username);
  QCoro::Task<> friendAccept(qint64 id);
  QCoro::Task<> friendDelete(qint64 id);
  QCoro::Task<QList<User>> blocks();
  QCoro::Task<> blockAdd(qint64 userId);
  QCoro::Task<> blockRemove(qint64 id);

  // ---- rooms ----
  QCoro::Task<QList<Room>> rooms();
  QCoro::Task<Room> createRoom(QString name, QList<qint64> memberIds);
  QCoro::Task<Room> setRoomKind(qint64 id, RoomKind kind);
  QCoro::Task<InviteResult> invite(qint64 id, QList<qint64> userIds, QStringList usernames);
  QCoro::Task<> leaveRoom(qint64 id);

  // ---- reports, live share, history, problem reports ----
  QCoro::Task<> report(ReportArgs args);
  QCoro::Task<QList<Json>> iceServers();
  QCoro::Task<SyncPage> sync(qint64 since);
  QCoro::Task<> shipLog(Json body);
  QCoro::Task<> shipShot(Json body);

  // ---- image downloads: none instead of a failure ----
  // None on 404; any other failure reaches the caller as an HttpFailure, so that a picture cut short is
  // asked for again rather than remembered as missing.
  QCoro::Task<std::optional<QByteArray>> characterPng(qint64 uid, QString pose, qint64 charVersion);
  QCoro::Task<std::optional<QByteArray>> myCharacterPng(QString pose);
  QCoro::Task<std::optional<QByteArray>> galleryPng(qint64 id, QString pose);
  QCoro::Task<std::optional<QByteArray>> libraryPng(qint64 id, QString pose);
  // None on any failure.
  QCoro::Task<std::optional<QByteArray>> drawImage(QString id);
  QCoro::Task<std::optional<QByteArray>> itemImage(QString id);

 private:
  // One exchange; the answer's bytes on 200..299, else an HttpFailure. path is relative to base.
  QCoro::Task<QByteArray> _send(QByteArray method, QString path, QUrlQuery query = {},
                                std::optional<Json> body = std::nullopt);

  // Awaits request, decodes the answer and reads it with parse; every failure leaves as an ApiError.
  // parse may run on the worker thread: it reads its argument and nothing else.
  template <class Parse>
  QCoro::Task<std::invoke_result_t<Parse, const Json&>> _call(QCoro::Task<QByteArray> request, Parse parse) {
    using Result = std::invoke_result_t<Parse, const Json&>;
    struct Read {
      std::optional<Result> value;
      std::exception_ptr failure;
    };
    std::exception_ptr failure;
    try {
      const QByteArray bytes = co_await request;
      if (bytes.size() <= kWorkerBytes) co_return parse(_body(bytes));
      auto read = std::make_shared<Read>();
      // Named: GCC 12 mishandles temporaries inside a co_await operand.
      QCoro::Task<bool> turn = _onWorker([read, bytes, parse, stop = _stop] {
        try {
          Json body = _body(bytes, stop.get());
          if (stop->load()) return;  // the client is going: nobody waits for the records
          read->value.emplace(parse(body));
        } catch (...) {
          // A reading cut short by the client going says nothing of the answer.
          if (!stop->load()) read->failure = std::current_exception();
        }
      });
      const bool ran = co_await turn;
      if (ran && read->failure) std::rethrow_exception(read->failure);
      if (!ran || !read->value)
        throw HttpFailure(HttpFailure::Cause::network, 0, {}, "the API client is gone");
      co_return std::move(*read->value);
    } catch (...) {
      failure = std::current_exception();
    }
    throw toError(failure);
  }
  // The answer's bytes as JSON; UnreadableAnswer when they are not, or nest too deep, or stop was raised.
  static Json _body(const QByteArray& bytes, const std::atomic<bool>* stop = nullptr);
  // Runs work on the client's worker thread, after the work handed to it earlier; ends on the UI thread
  // once work has run (true), or once the client went before it could (false). Neither the worker nor
  // this task touches the client after it went.
  QCoro::Task<bool> _onWorker(std::function<void()> work);
  // As _call for endpoints whose answer is not read.
  static QCoro::Task<> _callVoid(QCoro::Task<QByteArray> request);
  // A download that gives none on 404 (and on every failure when anyFailure).
  static QCoro::Task<std::optional<QByteArray>> _image(QCoro::Task<QByteArray> request, bool anyFailure);

  Runtime& _runtime;
  std::unique_ptr<QNetworkAccessManager> _nam;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  // Raised when the client goes: work on the worker gives up instead of holding the join.
  std::shared_ptr<std::atomic<bool>> _stop = std::make_shared<std::atomic<bool>>(false);
  // The thread that reads long answers, one after another.
  std::unique_ptr<Worker> _worker;  // last: joined first
};

namespace api {
// A text that becomes one path segment, percent-encoded so it cannot change the path.
// Fails (ReadError) for "", "." and "..", which no encoding keeps from being read as a path step.
QString segment(const QString& text);
bool usableSegment(const QString& text);
}  // namespace api
