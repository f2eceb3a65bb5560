#include "app/core/applog.h"

#include <QDateTime>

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

struct State {
  QStringList mem;
  QString buf;
  VaultPtr vault;
  qint64 size = 0;
  qint64 retryAt = 0;
  Clock* clock = nullptr;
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

void drain() {
  State& s = st();
  s.timer.cancel();
  if (s.buf.isEmpty() || !s.vault) return;
  const QString text = std::move(s.buf);
  s.buf.clear();
  s.vault->appendText(kFile, text);
}

// Moves app.log to app.log.1. app.log is emptied only once its copy is safely written, so a failure
// at any step keeps every line in one of the two files.
void rotate() {
  State& s = st();
  drain();
  const std::optional<QString> text = s.vault->readText(kFile);
  const bool ok = text && s.vault->writeText(kPrevious, *text) && s.vault->writeText(kFile, QString());
  if (!ok) {
    s.retryAt = s.size + kRetryGap;
    return;
  }
  s.size = 0;
  s.retryAt = 0;
  if (s.onRotated) {
    try {
      s.onRotated();
    } catch (...) {
      // A listener's failure must not reach the line's writer.
    }
  }
}

void write(QChar level, const QString& text) {
  State& s = st();
  const QString when = s.clock ? stamp(s.clock->nowMs()) : kNoStamp;
  const QString line = when + u' ' + level + u' ' + applog::redact(applog::plain(text, AppLog::kLineMax));
  s.mem.append(line);
  if (s.mem.size() > kRingMax) s.mem.remove(0, s.mem.size() - kRingKeep);
  if (!s.vault) return;
  s.buf += line;
  s.buf += u'\n';
  s.size += line.size() + 1;
  if (!s.timer.active()) s.timer = s.timers->once(AppLog::kBatchMs, [] { drain(); });
  if (s.size > AppLog::kRotateAt && s.size >= s.retryAt) rotate();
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
  drain();  // lines buffered for an earlier folder stay with it
  s.vault = std::move(logs);
  s.clock = &clock;
  s.timers = &timers;
  s.size = s.vault->readText(kFile).value_or(QString()).size();
  s.retryAt = 0;
  if (!s.sinkInstalled) {
    s.previousSink = setPanicSink([](const QString& line) { AppLog::e(line); });
    s.sinkInstalled = true;
  }
  co_return;
}

void AppLog::close() {
  State& s = st();
  drain();
  s.timer = TimerHandle();
  s.vault.reset();
  s.clock = nullptr;
  s.timers = nullptr;
  s.size = 0;
  s.retryAt = 0;
  if (s.sinkInstalled) {
    setPanicSink(std::move(s.previousSink));
    s.previousSink = nullptr;
    s.sinkInstalled = false;
  }
}

void AppLog::reset() {
  close();
  State& s = st();
  s.mem.clear();
  s.buf.clear();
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
  const QStringList& mem = st().mem;
  return mem.mid(std::max<qsizetype>(0, mem.size() - kRecent));
}

std::optional<QString> AppLog::logText() {
  drain();
  if (!st().vault) return std::nullopt;
  return st().vault->readText(kFile);
}

void AppLog::setRotationListener(std::function<void()> listener) {
  st().onRotated = std::move(listener);
}
