// The app log's lines written since a test began, as "I [area] text".
#pragma once

#include <QString>
#include <QStringList>

#include "app/core/applog.h"

class LogTail {
 public:
  LogTail() : _mark(QStringLiteral("[test] mark %1").arg(++_counter())) { AppLog::i(_mark); }

  QStringList lines() const {
    const QStringList all = AppLog::recent();
    qsizetype from = all.size();
    while (from > 0 && !all[from - 1].endsWith(_mark))
      --from;
    QStringList out;
    for (qsizetype i = from; i < all.size(); ++i)
      out << all[i].mid(20);  // after "YYYY-MM-DD HH:MM:SS "
    return out;
  }
  // The lines whose text begins with prefix (after the level letter).
  QStringList starting(const QString& prefix) const {
    QStringList out;
    for (const QString& line : lines())
      if (line.mid(2).startsWith(prefix)) out << line;
    return out;
  }

 private:
  static int& _counter() {
    static int n = 0;
    return n;
  }
  QString _mark;
};
