// Starting a task nobody awaits: its exceptions are logged as "[panic] " and never reach the event loop.
#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

// Receives each whole "[panic] ..." line; the app log installs its own.
using PanicSink = std::function<void(const QString& line)>;

// Replaces the sink and returns the previous one (a null sink restores the default, stderr).
PanicSink setPanicSink(PanicSink sink);
void reportPanic(const QString& where, const QString& what);

void launch(QCoro::Task<> task, QString where = {});

template <class T>
void launch(QCoro::Task<T> task, QString where = {}) {
  launch([](QCoro::Task<T> t) -> QCoro::Task<> { co_await t; }(std::move(task)), std::move(where));
}
