/*
 * Wraps each host method in a coroutine that builds the arguments, calls through _invoke() and has
 * a protocol reader turn the answer into a record. A missing channel or a host error becomes a
 * console line and a null value, while malformed answers throw. Events come the other way, through
 * the handler that listen() installs, into two replaceable slots. These slots, the console and the
 * listening flag are shared by the whole process and are put back by reset().
 */
#include "app/services/overlay_channel.h"

#include <cstdio>

#include "app/core/resets.h"
#include "app/services/messenger.h"
#include "app/services/method_channel.h"

using engine::Map;
using engine::Value;

namespace {

void toStderr(const QString& line) {
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

OverlayChannel::Console& console() {
  static OverlayChannel::Console c = toStderr;
  return c;
}

// The host's calls are listened to once per engine.
bool& listening() {
  static bool on = false;
  return on;
}

void say(const QString& line) {
  // An empty console function silences the lines.
  if (console()) console()(line);
}

// A fault noted by the reader becomes an exception naming the method; otherwise the value passes
// on, possibly none.
template <typename T>
std::optional<T> valueOf(overlay_protocol::Reading<T> r, const char* method) {
  if (!r.fault.empty()) throw OverlayFault(std::string(method) + ": " + r.fault);
  return std::move(r.value);
}

Value text(const QString& s) {
  return Value::text(s.toStdString());
}

[[maybe_unused]] const bool kRegistered = resets::add(&OverlayChannel::reset);

}  // namespace

OverlayChannel::Console OverlayChannel::setConsole(Console c) {
  return std::exchange(console(), std::move(c));
}

void OverlayChannel::reset() {
  onHotkey = nullptr;
  onWorkAreaChanged = nullptr;
  // With the flag cleared, the next listen() can install the handler again, on the messenger
  // current by then.
  listening() = false;
  console() = toStderr;
}

// The one path of the host calls made here. ChannelCallError and ChannelMissing are logged and
// give a null value; ChannelFault is not caught and reaches the caller.
QCoro::Task<Value> OverlayChannel::_invoke(const char* method, Value arguments, Expect expect) {
  const QString name = QString::fromUtf8(method);
  std::optional<QString> failed;
  Value result;
  try {
    result = co_await MethodChannel(overlay_protocol::kChannel).invoke(method, std::move(arguments));
  } catch (const ChannelCallError& e) {
    failed = QStringLiteral("[overlay] %1 실패: %2 %3")
                 .arg(name, QString::fromStdString(e.code), QString::fromStdString(e.message));
  } catch (const ChannelMissing&) {
    failed = QStringLiteral("[overlay] ") + name + kMissingNote;
  }
  if (failed) {
    say(*failed);
    co_return Value();
  }
  // Null passes before the kind check, so callers cannot tell a host that answered null from a
  // failed call.
  if (result.isNull()) co_return result;
  // Expect::any skips this check and leaves the judgement to the reader that the caller applies
  // next.
  const bool wrong =
      (expect == Expect::flag && !result.ifFlag()) || (expect == Expect::map && !result.ifMap());
  if (wrong) throw OverlayFault(std::string(method) + " answered " + engine::describe(result));
  co_return result;
}

QCoro::Task<OverlayChannel::OverlayResult> OverlayChannel::setOverlay(bool on, AlphaMode mode) {
  const char* const method = "setOverlay";
  Map args{{"alphaMode", Value::int32(static_cast<int32_t>(mode))}, {"on", Value::flag(on)}};
  const Value answer = co_await _invoke(method, Value::map(std::move(args)), Expect::map);
  co_return *valueOf(overlay_protocol::readOverlayResult(answer), method);
}

QCoro::Task<bool> OverlayChannel::setClickThrough(bool on) {
  const char* const method = "setClickThrough";
  Map args{{"on", Value::flag(on)}};
  const Value answer = co_await _invoke(method, Value::map(std::move(args)), Expect::flag);
  // With no flag read the answer is false, so false can mean either a refusal or no host.
  co_return valueOf(overlay_protocol::readFlagAnswer(answer), method).value_or(false);
}

QCoro::Task<bool> OverlayChannel::setFocusable(bool on) {
  const char* const method = "setFocusable";
  Map args{{"on", Value::flag(on)}};
  const Value answer = co_await _invoke(method, Value::map(std::move(args)), Expect::flag);
  co_return valueOf(overlay_protocol::readFlagAnswer(answer), method).value_or(false);
}

QCoro::Task<> OverlayChannel::notify(QString title, QString body) {
  const char* const method = "notify";
  Map args{{"body", text(body)}, {"title", text(title)}};
  // The catch also takes in the faults that _invoke() lets through, so a launched notification
  // cannot end in an exception from the call.
  try {
    (void)co_await _invoke(method, Value::map(std::move(args)), Expect::flag);
  } catch (...) {
    // Nobody waits on a notification's answer.
  }
}

QCoro::Task<std::optional<OverlayChannel::Region>> OverlayChannel::pickRegion() {
  const char* const method = "pickRegion";
  const Value answer = co_await _invoke(method, Value(), Expect::any);
  co_return valueOf(overlay_protocol::readRegion(answer), method);
}

QCoro::Task<std::optional<QByteArray>> OverlayChannel::captureRegion(int x, int y, int w, int h, int maxW,
                                                                     int quality) {
  const char* const method = "captureRegion";
  Map args{{"x", Value::int32(x)}, {"y", Value::int32(y)},       {"w", Value::int32(w)},
           {"h", Value::int32(h)}, {"maxW", Value::int32(maxW)}, {"quality", Value::int32(quality)}};
  const Value answer = co_await _invoke(method, Value::map(std::move(args)), Expect::any);
  const std::optional<engine::Bytes> bytes = overlay_protocol::readCapture(answer);
  if (!bytes) co_return std::nullopt;
  // Copies the bytes into the result, since the buffer they come from ends with this coroutine.
  co_return QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
}

QCoro::Task<std::optional<OverlayChannel::CursorPos>> OverlayChannel::getCursor() {
  const char* const method = "getCursor";
  const Value answer = co_await _invoke(method, Value(), Expect::map);
  co_return valueOf(overlay_protocol::readCursorPos(answer), method);
}

QCoro::Task<std::optional<bool>> OverlayChannel::isRemoteSession() {
  const char* const method = "isRemote";
  const Value answer = co_await _invoke(method, Value(), Expect::flag);
  // None is kept apart from false here, unlike in setClickThrough(): the caller can tell an
  // unknown session from a local one.
  co_return valueOf(overlay_protocol::readFlagAnswer(answer), method);
}

void OverlayChannel::listen() {
  // Without a messenger the flag stays clear, so a later call can still install the handler. Once
  // it is set, further calls do nothing until reset().
  if (listening() || !Messenger::current()) return;
  listening() = true;
  MethodChannel(overlay_protocol::kChannel).setCallHandler([](const engine::MethodCall& call) {
    if (call.method == overlay_protocol::kHotkeyEvent) {
      // The slot is read when the event arrives, so it may be filled or replaced after listen().
      // An empty slot ignores the event.
      if (onHotkey) onHotkey();
    } else if (call.method == overlay_protocol::kWorkAreaChangedEvent) {
      if (onWorkAreaChanged) onWorkAreaChanged();
    }
    // Methods not known here get the same empty success as the two events.
    return engine::MethodReply::success(Value());
  });
}
