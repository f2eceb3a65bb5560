#include "app/core/applog.h"

#include <QDateTime>
#include <QObject>
#include <QThread>
#include <mutex>

#include "app/core/clock.h"
#include "app/core/launch.h"
#include "app/core/resets.h"

namespace {

const QString kFile = QStringLiteral("app.log");
const QString kPrevious = QStringLiteral("app.log.1");
constexpr int kRingMax = 400;   // trimmed in one step ...
constexpr int kRingKeep = 300;  // ... to this many lines
// After a failed rotation, the next try waits for this many more characters rather than costing a
// whole-file copy on every line.
constexpr qint64 kRetryGap = 65'536;

// Lines come from any thread; the files, the batch timer and the rotation listener belong to the thread
// that bound the folder (the owner), which a line from elsewhere wakes through ctx.
struct State {
  std::mutex lock;
  // Guarded by lock.
  QStringList mem;
  QString buf;
  VaultPtr vault;
  qint64 size = 0;  // of app.log with what is buffered for it
  qint64 retryAt = 0;
  Clock* clock = nullptr;
  QThread* owner = nullptr;
  QObject* ctx = nullptr;  // lives on the owner's thread
  bool woken = false;      // a wake-up is on its way to the owner
  // The owner's alone.
  Timers* timers = nullptr;
  TimerHandle timer;
  std::function<void()> onRotated;
  bool sinkInstalled = false;
  PanicSink previousSink;
};

State& st() {
  static State s;
  return s;
}

// A line written while no clock is bound (before init, after close) has no time to show.
const QString kNoStamp = QStringLiteral("---------- --:--:--");

QString stamp(qint64 wallMs) {
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(wallMs);
  const QDate d = t.date();
  const QTime h = t.time();
  return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), h.hour(), h.minute(),
                           h.second());
}

bool rotationDue(const State& s) {
  return s.size > AppLog::kRotateAt && s.size >= s.retryAt;
}

// On the owner.
void drain() {
  State& s = st();
  s.timer.cancel();
  QString text;
  VaultPtr vault;
  {
    const std::lock_guard hold(s.lock);
    if (s.buf.isEmpty() || !s.vault) return;
    text = std::exchange(s.buf, QString());
    vault = s.vault;
  }
  // Only the owner appends, so batches land in the order they were taken.
  vault->appendText(kFile, text);
}

// Moves app.log to app.log.1, on the owner. app.log is emptied only once its copy is safely written, so
// a failure at any step keeps every line in one of the two files.
void rotate() {
  State& s = st();
  drain();
  VaultPtr vault;
  {
    const std::lock_guard hold(s.lock);
    vault = s.vault;
  }
  if (!vault) return;
  const std::optional<QString> text = vault->readText(kFile);
  const bool ok = text && vault->writeText(kPrevious, *text) && vault->writeText(kFile, QString());
  {
    const std::lock_guard hold(s.lock);
    if (!ok) {
      s.retryAt = s.size + kRetryGap;
      return;
    }
    s.size = s.buf.size();  // what other threads added meanwhile, bound for the fresh file
    s.retryAt = 0;
  }
  if (s.onRotated) {
    try {
      s.onRotated();
    } catch (...) {
      // A listener's failure must not reach the line's writer.
    }
  }
}

// On the owner, after a line was buffered: the batch timer, and the rotation when it is due.
void settle(bool rotateNow) {
  State& s = st();
  if (!s.timer.active() && s.timers) s.timer = s.timers->once(AppLog::kBatchMs, [] { drain(); });
  if (rotateNow) rotate();
}

void wake() {
  State& s = st();
  bool pending = false;
  bool rotateNow = false;
  {
    const std::lock_guard hold(s.lock);
    s.woken = false;
    pending = s.vault && !s.buf.isEmpty();
    rotateNow = s.vault && rotationDue(s);
  }
  if (pending || rotateNow) settle(rotateNow);
}

void write(QChar level, const QString& text) {
  State& s = st();
  const QString body = applog::redact(applog::plain(text, AppLog::kLineMax));
  std::unique_lock hold(s.lock);
  // Stamped under the lock, so the times follow the lines' order.
  const QString line = (s.clock ? stamp(s.clock->nowMs()) : kNoStamp) + u' ' + level + u' ' + body;
  s.mem.append(line);
  if (s.mem.size() > kRingMax) s.mem.remove(0, s.mem.size() - kRingKeep);
  if (!s.vault) return;
  s.buf += line;
  s.buf += u'\n';
  s.size += line.size() + 1;
  if (QThread::currentThread() == s.owner) {
    const bool rotateNow = rotationDue(s);
    hold.unlock();
    settle(rotateNow);
  } else if (!s.woken) {
    s.woken = true;
    QMetaObject::invokeMethod(
        s.ctx, [] { wake(); }, Qt::QueuedConnection);
  }
}

[[maybe_unused]] const bool kRegistered = resets::add(&AppLog::reset);

// Bidirectional embeddings, overrides and isolates: they make a viewer show text in another order.
bool reorders(char16_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString applog::plain(const QString& text, qsizetype max) {
  QString out;
  out.reserve(std::min(text.size(), max) + 8);
  qsizetype i = 0;
  for (; i < text.size() && out.size() < max; ++i) {
    const char16_t c = text.at(i).unicode();
    if (c == u'\n') {
      out += QLatin1String("\\n");
    } else if (c == u'\r') {
      out += QLatin1String("\\r");
    } else if (c == u'\t') {
      out += QLatin1String("\\t");
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || reorders(c)) {
      out += QString::asprintf("\\u%04x", unsigned(c));
    } else {
      out += QChar(c);
    }
  }
  // A cut between the halves of a surrogate pair would leave half a character.
  if (i < text.size() && !out.isEmpty() && out.back().isHighSurrogate()) {
    out.chop(1);
    --i;
  }
  if (i < text.size()) out += QStringLiteral("…(+%1)").arg(text.size() - i);
  return out;
}

QCoro::Task<> AppLog::init(VaultPtr logs, Clock& clock, Timers& timers) {
  State& s = st();
  s.timer.cancel();
  const qint64 size = logs->readText(kFile).value_or(QString()).size();
  QString earlier;
  VaultPtr earlierVault;
  QObject* earlierCtx = nullptr;
  {
    const std::lock_guard hold(s.lock);
    earlier = std::exchange(s.buf, QString());
    earlierVault = std::exchange(s.vault, std::move(logs));
    s.clock = &clock;
    s.size = size;
    s.retryAt = 0;
    s.owner = QThread::currentThread();
    earlierCtx = std::exchange(s.ctx, new QObject);
    s.woken = false;
  }
  delete earlierCtx;
  // Lines buffered for an earlier folder stay with it.
  if (earlierVault && !earlier.isEmpty()) earlierVault->appendText(kFile, earlier);
  s.timers = &timers;
  if (!s.sinkInstalled) {
    s.previousSink = setPanicSink([](const QString& line) { AppLog::e(line); });
    s.sinkInstalled = true;
  }
  co_return;
}

void AppLog::close() {
  State& s = st();
  s.timer = TimerHandle();
  QString text;
  VaultPtr vault;
  QObject* ctx = nullptr;
  {
    const std::lock_guard hold(s.lock);
    text = std::exchange(s.buf, QString());
    vault = std::exchange(s.vault, nullptr);
    s.clock = nullptr;
    s.size = 0;
    s.retryAt = 0;
    s.owner = nullptr;
    ctx = std::exchange(s.ctx, nullptr);
    s.woken = false;
  }
  // No thread posts to it any more; a wake-up still queued goes with it.
  delete ctx;
  if (vault && !text.isEmpty()) vault->appendText(kFile, text);
  s.timers = nullptr;
  if (s.sinkInstalled) {
    setPanicSink(std::move(s.previousSink));
    s.previousSink = nullptr;
    s.sinkInstalled = false;
  }
}

void AppLog::reset() {
  close();
  State& s = st();
  {
    const std::lock_guard hold(s.lock);
    s.mem.clear();
    s.buf.clear();
  }
  s.onRotated = nullptr;
}

void AppLog::i(const QString& text) {
  write(u'I', text);
}
void AppLog::e(const QString& text) {
  write(u'E', text);
}

QCoro::Task<> AppLog::flush() {
  drain();
  co_return;
}

QStringList AppLog::recent() {
  State& s = st();
  const std::lock_guard hold(s.lock);
  return s.mem.mid(std::max<qsizetype>(0, s.mem.size() - kRecent));
}

std::optional<QString> AppLog::logText() {
  drain();
  VaultPtr vault;
  {
    const std::lock_guard hold(st().lock);
    vault = st().vault;
  }
  if (!vault) return std::nullopt;
  return vault->readText(kFile);
}

void AppLog::setRotationListener(std::function<void()> listener) {
  st().onRotated = std::move(listener);
}
