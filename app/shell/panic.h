// The handlers of uncaught errors: the toolkit's critical and fatal messages, and exceptions of tasks that
// nobody awaits. Each is logged as a "[panic] " line and, once the log shipper exists, shipped as a "panic"
// report; the app keeps running (a fatal message still ends it, after the toolkit's own handling).
#pragma once

#include <QString>

namespace panic {

// Installs both; again after the app log opened, since it takes the task handler while it opens.
void install();
// Puts back what was there before the first install.
void remove();
// One panic: the log line, then the report when a shipper exists.
void report(const QString& line, const QString& note);

}  // namespace panic
