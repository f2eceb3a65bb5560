// The app's one log: time-stamped, masked lines in a memory ring and, batched, in logs/app.log.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/core/vault.h"

class Clock;
class Timers;

namespace applog {

// Masks secrets: the value of every key whose name holds password or token (access_token,
// password_confirm, tokens), in any case and any form (JSON, JSON escaped inside a string, single
// quotes, key=value, key:value, key%3Dvalue inside an encoded query), whatever its JSON type, and
// "Bearer" credentials in any case, becomes "***". An unquoted value runs to the end of its field (the
// next "&", or ",;}])" after a colon, a line break or a double quote), blanks included. A quoted key
// loses the blanks around its colon.
QString redact(const QString& text);

// The text as one bounded line: control characters (line breaks included) and the marks that reorder
// text on screen are written as escapes (\n, \r, \t, \u001b), so a value from outside can neither
// start a line of its own nor hide what follows; past `max` characters the rest is cut and counted
// ("…(+N)"). Backslashes and quotes stay, so redact still reads the escaped text.
QString plain(const QString& text, qsizetype max);

}  // namespace applog

// Static: every part of the app calls AppLog::i / AppLog::e with a text that starts with its area
// tag ("[ws] ..."). Every text passes through applog::plain and then applog::redact, so callers may put
// server values in as they are. Logging never fails and never throws. i and e may be called from any
// thread, the lines kept in the order they came; the files are written, the batch timer armed and the
// rotation listener called on the thread that called init (the UI thread), as are the other calls.
class AppLog {
 public:
  static constexpr qint64 kRotateAt = 1'048'576;  // characters of app.log before it rotates
  static constexpr qint64 kBatchMs = 200;
  static constexpr int kRecent = 200;
  // Characters of one line's text, escapes included; a whole problem report's note still fits.
  static constexpr qsizetype kLineMax = 2'000;

  // Binds the log folder (the vault's "logs"), the clock of the time stamps and the timer of the
  // batched appends, and from then on routes "[panic] " lines here. Lines written while no clock is
  // bound carry no time.
  static QCoro::Task<> init(VaultPtr logs, Clock& clock, Timers& timers);
  // Appends what is buffered, unbinds the folder, the clock, the timers and the panic sink; the log
  // is memory-only again until the next init.
  static void close();
  // As close, and forgets the ring and the rotation listener: the log as the process began it.
  static void reset();

  static void i(const QString& text);
  static void e(const QString& text);

  // Appends the buffered lines to app.log now.
  static QCoro::Task<> flush();
  // A copy of the last kRecent lines of the memory ring, oldest first.
  static QStringList recent();
  // Appends the buffered lines, then answers the whole of app.log (none before init or unreadable).
  static std::optional<QString> logText();
  // Called after each rotation (app.log started afresh); the log shipper resets its position.
  static void setRotationListener(std::function<void()> listener);
};
