// A scripted person in a room of the local server, for a long lively day: it signs up (and so joins the
// welcome room), walks, waves, chats in the room and to each member, and throws folded notes at them, all
// over the app's own protocol.
//   soak_player <server> <username> <password> <nickname> [seed] [--walk-hz=<hz>] [--chat-every=<ms>]
//               [--notes=<n>]
// Without a pace it walks 8 steps a second and does one thing at a time (a chat, a note or an emote). With
// one it keeps that pace instead: positions that many times a second, a chat (in the room or to a member)
// every ms, and n notes spread evenly over the time it plays.
// Lines on standard input drive it:
//   wait <n>            prints "ready" once n other members of the room are online and on its floor
//   play <seconds> [ms] plays for that long, one chat, note or emote about every ms (default 1500) unless
//                       paced, then prints "played chats=<n> notes=<n> emotes=<n>"
//   quit                leaves
// Everything it receives is answered as an app would (items acknowledged, chats confirmed).
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "app/core/json.h"

namespace {

const char* const kChats[] = {
    "안녕 다들 뭐 해?",
    "오늘 날씨 좋다",
    "점심 뭐 먹었어?",
    "ㅋㅋㅋㅋ",
    "이거 봐봐",
    "잠깐 자리 비울게",
    "다녀왔어!",
    "쪽지 던졌어 열어 봐",
    "그림 진짜 잘 그렸다",
    "나 졸려…",
    "주말에 뭐 할 거야?",
    "커피 한 잔 하자",
    "고양이 사진 보고 싶다",
    "노래 추천해 줘",
    "숙제 다 했어?",
    "여기 바닥 예쁘다",
};
const char* const kNotes[] = {
    "오늘도 수고했어", "내일 봐!", "몰래 쓰는 쪽지", "생일 축하해 🎂", "힘내!", "비밀이야", "고마워",
};
const char* const kPapers[] = {"#fff4c2", "#dff3e4", "#fde2e4", "#e2ecfd"};
const char* const kStyles[] = {"basic", "kraft", "air", "sakura", "night", "mint", "retro", "noir"};
const char* const kSeals[] = {"heart", "star", "flower", "smile", "wax", "none"};
const char* const kEmotes[] = {"wave", "jump", "heart"};

// Qt::endl flushes as well as ending the line, so a driver reading through a pipe sees the answer
// at once.
void say(const QString& line) {
  QTextStream(stdout) << line << Qt::endl;
}

// Reads a number leniently: 0 for a missing key, a value that is no number or a j that is no
// object, and 12.7 becomes 12. Callers therefore treat 0 as "no id".
qint64 num(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return 0;
  const Json& v = j[key];
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number()) return qint64(v.get<double>());
  return 0;
}

// How a paced player keeps on: 0 for what it does without a pace.
struct Pace {
  double walkHz = 0;
  int chatEveryMs = 0;
  int notes = 0;
  // Any one setting switches the whole player to paced play. With --walk-hz alone it walks and
  // sends no chats or notes, and paced play sends no emotes at all.
  bool paced() const { return walkHz > 0 || chatEveryMs > 0 || notes > 0; }
};

// Everything runs on the event loop through callbacks: sign-up, then the socket, then the room
// list, then the join. After that, frames from the server keep _others up to date while lines on
// standard input start the timers that walk, chat and throw. A failed step ends the program, so
// later steps can count on the token, own id and room being set.
class Player : public QObject {
 public:
  Player(QString server, QString username, QString password, QString nickname, unsigned seed, Pace pace)
      : _server(std::move(server)), _rng(seed), _pace(pace) {
    // The reply to this sign-up can only be handled once the event loop runs, so the connections
    // made further down are in place before _connect opens the socket.
    _net.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    _post("/auth/signup",
          Json{{"username", username.toStdString()},
               {"password", password.toStdString()},
               {"nickname", nickname.toStdString()},
               {"email", ""}},
          [this](const Json& answer) {
            _token = QString::fromStdString(answer.value("token", ""));
            _me = num(answer.value("user", Json::object()), "id");
            if (_token.isEmpty() || _me == 0) fail("the sign-up was refused");
            _connect();
          });
    connect(&_socket, &QWebSocket::textMessageReceived, this, &Player::_onText);
    connect(&_socket, &QWebSocket::disconnected, this, [this] {
      if (!_leaving) fail("the socket closed");
    });
    _input = new QSocketNotifier(0, QSocketNotifier::Read, this);
    connect(_input, &QSocketNotifier::activated, this, &Player::_onInput);
    // The interval is cut to whole milliseconds: 30 steps a second gives 33 ms. Without a walking
    // pace, 125 ms makes 8 steps a second.
    _walk.setInterval(_pace.walkHz > 0 ? int(1000 / _pace.walkHz) : 125);
    connect(&_walk, &QTimer::timeout, this, &Player::_step);
    _acts.setSingleShot(true);
    connect(&_acts, &QTimer::timeout, this, &Player::_act);
    connect(&_chats, &QTimer::timeout, this, &Player::_pacedChat);
    connect(&_throws, &QTimer::timeout, this, &Player::_pacedNote);
  }

  // Never returns, so callbacks can go straight on after their checks without an error path of
  // their own.
  [[noreturn]] static void fail(const char* why) {
    QTextStream(stderr) << "soak_player: " << why << Qt::endl;
    std::exit(1);
  }

 private:
  // ---- HTTP and the socket ----

  void _post(const char* path, const Json& body, std::function<void(const Json&)> then) {
    QNetworkRequest req(QUrl(_server + QStringLiteral("/api") + QLatin1String(path)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    _answer(_net.post(req, QByteArray::fromStdString(body.dump())), std::move(then));
  }
  void _get(const char* path, std::function<void(const Json&)> then) {
    QNetworkRequest req(QUrl(_server + QStringLiteral("/api") + QLatin1String(path)));
    req.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
    _answer(_net.get(req), std::move(then));
  }
  // Parsing is told not to throw and gives a discarded value for bad JSON, which counts as a
  // failure just like a network error. Only a parsed body reaches then. deleteLater keeps the
  // reply alive until this handler has read it.
  void _answer(QNetworkReply* reply, std::function<void(const Json&)> then) {
    connect(reply, &QNetworkReply::finished, this, [reply, then = std::move(then)] {
      reply->deleteLater();
      const Json body = Json::parse(reply->readAll().toStdString(), nullptr, false);
      if (reply->error() != QNetworkReply::NoError || body.is_discarded()) fail("a server call failed");
      then(body);
    });
  }
  void _connect() {
    QString ws = _server;
    ws.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
    connect(&_socket, &QWebSocket::connected, this, [this] {
      _get("/rooms", [this](const Json& rooms) {
        if (!rooms.is_array() || rooms.empty()) fail("no room to join");
        // _room has to be set before the join goes out, because _onText ignores presence frames
        // for any other room.
        _room = num(rooms[0], "id");
        _send({{"t", "join"}, {"room", _room}});
        _send(_pos("idle"));
      });
    });
    _socket.open(QUrl(ws + QStringLiteral("/ws?proto=3&token=") + QUrl::toPercentEncoding(_token)));
  }
  void _send(const Json& frame) { _socket.sendTextMessage(QString::fromStdString(frame.dump())); }

  void _onText(const QString& text) {
    const Json f = Json::parse(text.toStdString(), nullptr, false);
    if (!f.is_object()) return;
    const std::string t = f.value("t", "");
    if (t == "presence" && num(f, "room") == _room) {
      // Each presence frame replaces the whole list, so a member it no longer names is gone.
      // Members who are online but not here stay listed as false and are never picked as a target.
      _others.clear();
      for (const Json& m : f.value("members", Json::array()))
        if (num(m, "id") != _me)
          _others.insert(num(m, "id"), m.value("online", false) && m.value("here", false));
      _checkReady();
    } else if (t == "item") {
      const Json item = f.value("item", Json::object());
      _send({{"t", "ack"},
             {"id", item.value("id", "")},
             {"room", num(item, "room")},
             {"from", num(item, "from")}});
    } else if (t == "chat") {
      _send({{"t", "chatgot"}, {"id", f.value("id", "")}, {"from", num(f, "from")}});
    }
  }

  // ---- the script ----

  void _onInput() {
    char buf[256];
    const ssize_t n = ::read(0, buf, sizeof buf);
    // End of input counts as quit, so the player does not outlive a driver that closes its end.
    if (n <= 0) {
      _leave();
      return;
    }
    // A read may end mid-line or hold several lines. From "wait 2\npl" the wait runs now and "pl"
    // stays in _typed until the rest arrives.
    _typed.append(buf, qsizetype(n));
    for (qsizetype end; (end = _typed.indexOf('\n')) >= 0;) {
      const QByteArray line = _typed.left(end);
      _typed.remove(0, end + 1);
      _command(QString::fromLocal8Bit(line).simplified().split(u' ', Qt::SkipEmptyParts));
    }
  }
  void _leave() {
    // Set before closing, or the disconnected handler would take our own close for a failure and
    // exit with 1.
    _leaving = true;
    _socket.close();
    QCoreApplication::quit();
  }
  void _command(const QStringList& words) {
    if (words.isEmpty()) return;
    if (words[0] == QLatin1String("wait")) {
      // A missing or unreadable number becomes 0, which _checkReady takes as no wait at all, so
      // nothing is printed.
      _wanted = words.value(1).toInt();
      _checkReady();
    } else if (words[0] == QLatin1String("play")) {
      const qint64 seconds = words.value(1).toLongLong();
      _playUntil = QDateTime::currentMSecsSinceEpoch() + seconds * 1000;
      _every = words.size() > 2 ? words[2].toInt() : 1500;
      _chatCount = _notes = _emotes = 0;
      _walk.start();
      if (_pace.paced()) {
        if (_pace.chatEveryMs > 0) _chats.start(_pace.chatEveryMs);
        // 60 seconds with 20 notes gives one every 3000 ms. The floor of 1 covers more notes than
        // milliseconds, where the division gives 0.
        if (_pace.notes > 0) _throws.start(int(std::max<qint64>(1, seconds * 1000 / _pace.notes)));
        _acts.start(int(seconds * 1000));  // the end
      } else {
        _act();
      }
    } else if (words[0] == QLatin1String("quit")) {
      _leave();
    }
  }
  // Called both when a wait is asked for and when presence changes, since either may come last.
  // Clearing _wanted before answering makes each wait print "ready" once, however many presence
  // frames follow.
  void _checkReady() {
    if (_wanted <= 0) return;
    int ready = 0;
    for (bool here : std::as_const(_others))
      ready += here ? 1 : 0;
    if (ready < _wanted) return;
    _wanted = 0;
    say(QStringLiteral("ready"));
  }
  QList<qint64> _present() const {
    QList<qint64> out;
    for (auto it = _others.cbegin(); it != _others.cend(); ++it)
      if (it.value()) out.append(it.key());
    return out;
  }

  Json _pos(const char* state) const {
    return {{"t", "pos"}, {"x", _x}, {"y", 0.0}, {"dir", _dir}, {"state", state}};
  }
  // Back and forth over the floor at about a tenth of its width a second, with a rest now and then.
  void _step() {
    // _rest counts ticks of _walk, which keeps running during a rest. The tick that ends the rest
    // only announces walking from the same spot; movement starts with the next one.
    if (_rest > 0) {
      if (--_rest == 0) _send(_pos("walk"));
      return;
    }
    // Dividing by the steps per second keeps the speed the same at any pace: 0.012 a step at 125
    // ms, 0.0048 at 50 ms.
    _x += 0.096 / (1000.0 / _walk.interval()) * _dir;
    // The step over the edge is kept, and the next one leads back inside: from 0.5 the 34th step
    // reaches about 0.908, and the first after the rest returns to 0.896, so it does not turn
    // twice.
    if (_x > 0.9 || _x < 0.1) {
      _dir = -_dir;
      _rest = _pace.walkHz > 0 ? int(_pick(1, 5) * _pace.walkHz) : int(_pick(8, 40));  // 1 to 5 s
      _send(_pos("idle"));
      return;
    }
    _send(_pos("walk"));
  }

  // Without a pace, each call does one thing and sets the timer for the next. The end is noticed
  // only on waking, so a play can overrun by up to one wait.
  void _act() {
    if (QDateTime::currentMSecsSinceEpoch() >= _playUntil) {
      _walk.stop();
      _chats.stop();
      _throws.stop();
      _send(_pos("idle"));
      say(QStringLiteral("played chats=%1 notes=%2 emotes=%3").arg(_chatCount).arg(_notes).arg(_emotes));
      return;
    }
    if (_pace.paced()) {  // only the end comes here
      // A coarse QTimer may fire a little early, so the end is put off by whatever time is left,
      // and by at least 1 ms.
      _acts.start(int(std::max<qint64>(1, _playUntil - QDateTime::currentMSecsSinceEpoch())));
      return;
    }
    const QList<qint64> present = _present();
    // Out of 100 rolls about 30 are room chats, 25 direct chats, 30 notes and 15 emotes. With
    // nobody present every roll becomes a room chat.
    const int roll = int(_pick(0, 99));
    if (roll < 30 || present.isEmpty()) {
      _chat(Json{{"room", _room}});
    } else if (roll < 55) {
      _chat(Json{{"dm", present[int(_pick(0, present.size() - 1))]}});
    } else if (roll < 85) {
      _throwNote(present[int(_pick(0, present.size() - 1))]);
    } else {
      _send({{"t", "emote"}, {"e", kEmotes[_pick(0, std::size(kEmotes) - 1)]}});
      ++_emotes;
    }
    // Half to one and a half times _every, so the average stays at _every: 750 to 2250 ms for
    // 1500.
    _acts.start(int(_pick(_every / 2, _every * 3 / 2)));
  }
  void _pacedChat() {
    const QList<qint64> present = _present();
    if (present.isEmpty() || _pick(0, 1) == 0)
      _chat(Json{{"room", _room}});
    else
      _chat(Json{{"dm", present[int(_pick(0, present.size() - 1))]}});
  }
  void _pacedNote() {
    const QList<qint64> present = _present();
    // The interval is rounded down, so there can be more ticks than notes: 300 notes in 1 second
    // tick every 3 ms, about 333 times. The count stops the surplus. A tick with nobody present
    // throws nothing.
    if (!present.isEmpty() && _notes < _pace.notes) _throwNote(present[int(_pick(0, present.size() - 1))]);
  }
  // conv holds either a "room" or a "dm" id. The count is of chats sent, not of chats the server
  // confirmed.
  void _chat(const Json& conv) {
    _send({{"t", "typing"}, {"conv", conv}});
    _send({{"t", "chat"},
           {"id", _id("c-")},
           {"conv", conv},
           {"text", kChats[_pick(0, std::size(kChats) - 1)]},
           {"ts", QDateTime::currentMSecsSinceEpoch()}});
    ++_chatCount;
  }
  // createdAt is in whole seconds, unlike a chat's ts, which is in milliseconds.
  void _throwNote(qint64 to) {
    _send({{"t", "throw"},
           {"id", _id("i-")},
           {"room", _room},
           {"kind", "note"},
           {"to", to},
           {"paper", kPapers[_pick(0, std::size(kPapers) - 1)]},
           {"text", kNotes[_pick(0, std::size(kNotes) - 1)]},
           {"env",
            {{"style", kStyles[_pick(0, std::size(kStyles) - 1)]},
             {"seal", kSeals[_pick(0, std::size(kSeals) - 1)]}}},
           {"createdAt", QDateTime::currentSecsSinceEpoch()}});
    ++_notes;
  }

  // The digits come from the seeded _rng, so players running side by side need different seeds to
  // keep their ids apart.
  std::string _id(const char* prefix) {
    std::string id = prefix;
    for (int i = 0; i < 32; ++i)
      id += "0123456789abcdef"[_pick(0, 15)];
    return id;
  }
  // Both ends are included, hence the size - 1 at the callers. lo must not exceed hi, so an empty
  // list has to be ruled out before picking from it.
  qint64 _pick(qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(_rng); }

  QString _server, _token;
  qint64 _me = 0, _room = 0;
  std::mt19937 _rng;
  QNetworkAccessManager _net;
  QWebSocket _socket;
  QSocketNotifier* _input = nullptr;
  QByteArray _typed;
  bool _leaving = false;
  QHash<qint64, bool> _others;  // the room's other members: online and on the floor
  int _wanted = 0;
  Pace _pace;
  QTimer _walk, _acts, _chats, _throws;
  double _x = 0.5;
  int _dir = 1, _rest = 0;
  qint64 _playUntil = 0, _every = 1500;
  int _chatCount = 0, _notes = 0, _emotes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args;
  Pace pace;
  bool ok = true;
  for (const QString& a : QCoreApplication::arguments()) {
    const QString value = a.section(u'=', 1);
    if (a.startsWith(QLatin1String("--walk-hz=")))
      pace.walkHz = value.toDouble(&ok);
    else if (a.startsWith(QLatin1String("--chat-every=")))
      pace.chatEveryMs = value.toInt(&ok);
    else if (a.startsWith(QLatin1String("--notes=")))
      pace.notes = value.toInt(&ok);
    else
      args << a;
    // Stops at the first bad option, because the next good one would set ok back to true and hide
    // it.
    if (!ok || pace.walkHz < 0 || pace.chatEveryMs < 0 || pace.notes < 0) break;
  }
  // args still holds the program's name, so 5 entries mean the four required words.
  if (!ok || pace.walkHz < 0 || pace.chatEveryMs < 0 || pace.notes < 0 || args.size() < 5) {
    QTextStream(stderr)
        << "usage: soak_player <server> <username> <password> <nickname> [seed] [--walk-hz=<hz>] "
           "[--chat-every=<ms>] [--notes=<n>]"
        << Qt::endl;
    return 2;
  }
  Player player(args[1], args[2], args[3], args[4], args.size() > 5 ? args[5].toUInt() : 1u, pace);
  return QCoreApplication::exec();
}
