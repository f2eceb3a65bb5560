// A stand-in for the app library, built from the same C interface: a coloured view, frames on a timer (or
// when a test asks), and the app's side of the channels driven by a test through a named pipe.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/method_codec.h"
#include "engine/pond_engine.h"
#include "tests/host/win32/stub_protocol.h"

using engine::List;
using engine::Map;
using engine::Value;

namespace {

// Plays the engine for the host under test. The host reaches it through the function table at the
// end, while a test sends requests over a named pipe. A connection thread turns each request into
// a Job and posts it to a message-only window, so that it runs on the UI thread beside the host's
// own calls. The thread then waits for the job's event and sends the response back. Both sides
// meet in the one live PondEngine, found through `current`, whose counters and lists a test reads
// back with the "state" request.
constexpr UINT kRunJob = WM_APP + 1;
constexpr UINT_PTR kFrameTimer = 1;
constexpr COLORREF kViewColor = RGB(40, 120, 200);

// One request of a test, handled on the UI thread; `done` is set when its response is complete.
struct Job {
  Value request;
  Value response;
  HANDLE done = nullptr;
  List answers;
  // Calls not yet answered, plus one share that runJob holds for itself while it makes them.
  int remaining = 0;
  // Stamps the answers in the order they arrive. If the second of two calls is answered first,
  // answers[1] carries order 0 and answers[0] order 1.
  int order = 0;

  Job() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Job() { CloseHandle(done); }
};

struct Handler {
  PondMessageHandler fn;
  void* user;
};

}  // namespace

// The host's handle for answering one call. It shares ownership of the job, so a late answer still
// has somewhere to go. reply and dropReply delete it, so a handle is used up by the first of them.
struct PondReply {
  std::shared_ptr<Job> job;
  size_t index;
};

struct PondEngine {
  HWND parent = nullptr;
  HWND view = nullptr;
  HWND messages = nullptr;
  std::vector<std::string> args;
  bool holdFrames = false;
  int fonts = 0;
  int frames = 0;
  int offered = 0;
  int redraws = 0;
  List events;
  List clicks;
  std::map<std::string, Handler> channels;
  std::vector<std::pair<PondCallback, void*>> frameCallbacks;
  // Stays "-" until a channel is removed. Each removal overwrites it, so the last one is what the
  // teardown file reports.
  std::wstring trayWhenChannelWent = L"-";
};

namespace {

PondEngine* current = nullptr;  // the one engine of the process
int insideCalls = 0;            // calls of the host's handlers still on the stack
// Raised before a job is posted and lowered once its response has been sent, or once posting has
// failed. destroy waits on it.
std::atomic<int> responsesOwed{0};

bool hasArg(const PondEngine& e, const char* name) {
  for (const std::string& a : e.args)
    if (a == name) return true;
  return false;
}

// Modifies icon 1 of the window with no flags set. That changes nothing, and the call succeeds
// only if the icon exists.
bool trayIconPresent(HWND window) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = 1;
  return Shell_NotifyIconW(NIM_MODIFY, &d);
}

// Fills the slot of one call, whatever order the answers come in. Whoever takes `remaining` to
// zero, this function or the end of the loop in runJob, builds the response and wakes the
// connection thread.
void answer(const std::shared_ptr<Job>& job, size_t index, int32_t status, const uint8_t* data, size_t size) {
  Map a = {{"status", Value::int32(status)},
           {"bytes", Value::bytes(engine::Bytes(data, data + size))},
           {"order", Value::int32(job->order++)}};
  job->answers[index] = Value::map(std::move(a));
  if (--job->remaining == 0) {
    job->response = Value::map({{"answers", Value::list(job->answers)}});
    SetEvent(job->done);
  }
}

void drawFrame(PondEngine& e) {
  ++e.frames;
  // The list is taken out before the callbacks run. A callback that asks for another frame lands
  // in the emptied list and waits for the next frame, and does not grow the vector being walked.
  auto callbacks = std::move(e.frameCallbacks);
  e.frameCallbacks.clear();
  for (auto& [fn, user] : callbacks)
    fn(user);
}

void scheduleFrame(PondEngine& e) {
  // Setting a timer that is already running restarts it, so requests less than 30 ms apart end in
  // a single frame. With frames held, only the "frame" request draws.
  if (!e.holdFrames) SetTimer(e.messages, kFrameTimer, 30, nullptr);
}

Value stateOf(const PondEngine& e) {
  List args, channels;
  for (const std::string& a : e.args)
    args.push_back(Value::text(a));
  for (const auto& [name, h] : e.channels)
    channels.push_back(Value::text(name));
  RECT rect{};
  GetWindowRect(e.parent, &rect);
  MINMAXINFO limits{};
  // Asks the host's window itself, so the test sees the limits the host really applies. The struct
  // starts zeroed, so a limit nobody fills in reads as 0.
  SendMessageW(e.parent, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  return Value::map({{"args", Value::list(args)},
                     {"windowRect", Value::list({Value::int32(rect.left), Value::int32(rect.top),
                                                 Value::int32(rect.right), Value::int32(rect.bottom)})},
                     {"minTrack", Value::list({Value::int32(limits.ptMinTrackSize.x),
                                               Value::int32(limits.ptMinTrackSize.y)})},
                     {"fonts", Value::int32(e.fonts)},
                     {"frames", Value::int32(e.frames)},
                     {"offered", Value::int32(e.offered)},
                     {"redraws", Value::int32(e.redraws)},
                     {"events", Value::list(e.events)},
                     {"clicks", Value::list(e.clicks)},
                     {"channels", Value::list(channels)}});
}

// Runs one request on the UI thread. A "call" returns early because its answers may come long
// after this function has ended; the other requests signal `done` at the bottom. A missing or
// non-text op becomes an empty name and gets the "unknown op" error.
void runJob(PondEngine& e, const std::shared_ptr<Job>& job) {
  const Value* op = job->request.find("op");
  const std::string name = op && op->ifText() ? *op->ifText() : "";
  if (name == "state") {
    job->response = stateOf(e);
  } else if (name == "frame") {
    drawFrame(e);
    job->response = Value::map({});
  } else if (name == "call") {
    const Value* calls = job->request.find("calls");
    const List empty;
    const List& list = calls && calls->ifList() ? *calls->ifList() : empty;
    job->answers.assign(list.size(), Value());
    // With two calls the count starts at 3. Handlers that answer at once take it to 1, and the
    // step after the loop takes it to 0, so the response never completes while a handler of this
    // job is still on the stack. An empty list starts at 1 and completes the same way.
    job->remaining = static_cast<int>(list.size()) + 1;  // held until every call has been made
    for (size_t i = 0; i < list.size(); ++i) {
      const Value* channel = list[i].find("channel");
      const Value* message = list[i].find("message");
      auto it = channel && channel->ifText() ? e.channels.find(*channel->ifText()) : e.channels.end();
      const engine::Bytes bytes = message && message->ifBytes() ? *message->ifBytes() : engine::Bytes();
      if (it == e.channels.end()) {
        answer(job, i, POND_REPLY_NO_HANDLER, nullptr, 0);
        continue;
      }
      // Copied, because the handler may remove or replace its own channel during the call and so
      // change the map entry.
      Handler h = it->second;
      // A handler may run a message loop of its own, in which further jobs or even destroy arrive.
      // The counter therefore nests, and destroy can tell whether it was called from inside a
      // handler.
      ++insideCalls;
      h.fn(h.user, bytes.data(), bytes.size(), new PondReply{job, i});
      --insideCalls;
    }
    if (--job->remaining == 0) {
      job->response = Value::map({{"answers", Value::list(job->answers)}});
      SetEvent(job->done);
    }
    return;
  } else {
    job->response = Value::map({{"error", Value::text("unknown op")}});
  }
  SetEvent(job->done);
}

LRESULT CALLBACK messagesProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunJob) {
    // Takes back the heap-allocated pointer that connectionMain sent in lparam, so it is freed on
    // either path.
    std::unique_ptr<std::shared_ptr<Job>> job(reinterpret_cast<std::shared_ptr<Job>*>(lparam));
    if (current) {
      runJob(*current, *job);
    } else {
      (*job)->response = Value::map({{"error", Value::text("no engine")}});
      // The connection thread waits without a time limit, so `done` has to be set even when there
      // is no engine.
      SetEvent((*job)->done);
    }
    return 0;
  }
  if (message == WM_TIMER && wparam == kFrameTimer) {
    // Windows timers repeat, so this one is stopped after its first tick. Stopping it before
    // drawing lets a callback start it again for another frame.
    KillTimer(window, kFrameTimer);
    if (current) drawFrame(*current);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      HBRUSH brush = CreateSolidBrush(kViewColor);
      FillRect(dc, &ps.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (current) {
        // The casts keep the sign of each coordinate: a word of 65526 is recorded as -10.
        current->clicks.push_back(Value::list({Value::int32(static_cast<int16_t>(LOWORD(lparam))),
                                               Value::int32(static_cast<int16_t>(HIWORD(lparam)))}));
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Serves one client, one request at a time: the next is read only after the last response has been
// sent. A test that needs other calls answered while one is pending therefore opens a second
// connection.
DWORD WINAPI connectionMain(void* param) {
  HANDLE pipe = param;
  while (auto request = receiveValue(pipe)) {
    auto job = std::make_shared<Job>();
    job->request = std::move(*request);
    ++responsesOwed;
    if (!current || !PostMessageW(current->messages, kRunJob, 0,
                                  reinterpret_cast<LPARAM>(new std::shared_ptr<Job>(job)))) {
      --responsesOwed;
      break;
    }
    WaitForSingleObject(job->done, INFINITE);
    const bool sent = sendValue(pipe, job->response);
    --responsesOwed;
    if (!sent) break;
  }
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
  return 0;
}

DWORD WINAPI serverMain(void*) {
  for (;;) {
    HANDLE pipe =
        CreateNamedPipeW(kStubPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                         PIPE_UNLIMITED_INSTANCES, 1 << 16, 1 << 16, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    // A client may connect between the creation of the pipe and this call. The call then fails
    // with ERROR_PIPE_CONNECTED, though the connection is good.
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      CloseHandle(pipe);
      continue;
    }
    if (HANDLE t = CreateThread(nullptr, 0, connectionMain, pipe, 0, nullptr)) CloseHandle(t);
  }
}

void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW view{};
  view.lpfnWndProc = viewProc;
  view.hInstance = module;
  view.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  view.lpszClassName = L"PondStubView";
  RegisterClassW(&view);
  WNDCLASSW messages{};
  messages.lpfnWndProc = messagesProc;
  messages.hInstance = module;
  messages.lpszClassName = L"PondStubMessages";
  RegisterClassW(&messages);
}

void writeTeardown(const std::wstring& text) {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (!n || n > MAX_PATH) return;
  // GetTempPathW returns a path that ends in a backslash, so the file name follows directly.
  std::wstring path = std::wstring(temp, n) + kStubTeardownFile;
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::string ascii(text.begin(), text.end());
  DWORD written = 0;
  WriteFile(h, ascii.data(), static_cast<DWORD>(ascii.size()), &written, nullptr);
  CloseHandle(h);
}

PondEngine* create(const PondEngineConfig* config) {
  if (current || !config || config->size < sizeof(PondEngineConfig)) return nullptr;
  auto e = std::make_unique<PondEngine>();
  for (int32_t i = 0; i < config->argc; ++i)
    e->args.emplace_back(config->argv[i]);
  // Refused before any window exists, so there is nothing to undo.
  if (hasArg(*e, "--stub-no-engine")) return nullptr;
  e->holdFrames = hasArg(*e, "--stub-hold-frames");
  e->parent = reinterpret_cast<HWND>(config->parent_window);
  registerClasses();
  HINSTANCE module = GetModuleHandleW(nullptr);
  e->messages =
      CreateWindowExW(0, L"PondStubMessages", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (!hasArg(*e, "--stub-no-view")) {
    e->view = CreateWindowExW(0, L"PondStubView", L"", WS_CHILD | WS_VISIBLE, 0, 0, config->width,
                              config->height, e->parent, nullptr, module, nullptr);
  }
  // Set before the pipe server starts, so the first request already finds the engine.
  current = e.get();
  static bool serving = false;
  if (!serving) {
    serving = true;
    if (HANDLE t = CreateThread(nullptr, 0, serverMain, nullptr, 0, nullptr)) CloseHandle(t);
  }
  return e.release();
}

void destroy(PondEngine* e) {
  // What is gone by now: the tray icon and the overlay (its hot key and its channel) go before the engine.
  const bool tray = trayIconPresent(e->parent);
  // Registering succeeds only while nobody else holds the combination, which makes it a test of
  // whether the hot key was released.
  const bool hotkeyFree = RegisterHotKey(nullptr, 177, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 'O');
  if (hotkeyFree) UnregisterHotKey(nullptr, 177);
  // Gives one line such as "channel-went-with-tray=present tray=gone hotkey=free channels=0
  // inside-call=no". The wait that follows lasts at most 100 times 20 ms, or 2 seconds.
  writeTeardown(L"channel-went-with-tray=" + e->trayWhenChannelWent + L" tray=" +
                (tray ? L"present" : L"gone") + L" hotkey=" + (hotkeyFree ? L"free" : L"held") +
                L" channels=" + std::to_wstring(e->channels.size()) + L" inside-call=" +
                (insideCalls ? L"yes" : L"no"));
  // Responses already complete still reach their tests before the process ends.
  for (int i = 0; i < 100 && responsesOwed > 0; ++i)
    Sleep(20);
  current = nullptr;
  // The view is a child of the host's window and is already gone if that window was destroyed
  // first.
  if (e->view && IsWindow(e->view)) DestroyWindow(e->view);
  DestroyWindow(e->messages);
  delete e;
}

uintptr_t viewWindow(PondEngine* e) {
  return reinterpret_cast<uintptr_t>(e->view);
}

// Counts each message offered. Only the echo message is claimed, with 1 and a result; for others
// it returns 0 and leaves `result` untouched.
int32_t handleWindowMessage(PondEngine* e, uintptr_t, uint32_t message, uintptr_t, intptr_t,
                            intptr_t* result) {
  ++e->offered;
  if (message != kStubEchoMessage) return 0;
  *result = kStubEchoResult;
  return 1;
}

void reloadFonts(PondEngine* e) {
  ++e->fonts;
}

void onNextFrame(PondEngine* e, PondCallback callback, void* user) {
  e->frameCallbacks.emplace_back(callback, user);
  scheduleFrame(*e);
}

void forceRedraw(PondEngine* e) {
  ++e->redraws;
  scheduleFrame(*e);
}

void reopenOutput(PondEngine*) {}

void setChannelHandler(PondEngine* e, const char* channel, PondMessageHandler handler, void* user) {
  if (handler) {
    e->channels[channel] = {handler, user};
    return;
  }
  e->channels.erase(channel);
  e->trayWhenChannelWent = trayIconPresent(e->parent) ? L"present" : L"gone";
}

// Records the method name of what the host sends, or "?" if it cannot be decoded. A handler gets
// an empty success before this returns, and the reply bytes live only for that call.
void send(PondEngine* e, const char*, const uint8_t* message, size_t size, PondReplyHandler handler,
          void* user) {
  auto call = engine::decodeCall(message, size);
  e->events.push_back(Value::text(call ? call->method : "?"));
  if (!handler) return;
  auto reply = engine::encodeReply(engine::MethodReply::success(Value()));
  handler(user, POND_REPLY_ANSWERED, reply->data(), reply->size());
}

void reply(PondReply* reply, const uint8_t* data, size_t size) {
  std::unique_ptr<PondReply> own(reply);
  answer(own->job, own->index, POND_REPLY_ANSWERED, data, size);
}

// Answers with its own status and no bytes, so a call the host gives up still counts down and the
// test gets its response.
void dropReply(PondReply* reply) {
  std::unique_ptr<PondReply> own(reply);
  answer(own->job, own->index, POND_REPLY_DROPPED, nullptr, 0);
}

// Filled by position, so the entries must keep the order of the fields in PondEngineApi.
const PondEngineApi kApi = {
    POND_ENGINE_API_VERSION,
    sizeof(PondEngineApi),
    create,
    destroy,
    viewWindow,
    handleWindowMessage,
    reloadFonts,
    onNextFrame,
    forceRedraw,
    reopenOutput,
    setChannelHandler,
    send,
    reply,
    dropReply,
};

}  // namespace

extern "C" POND_ENGINE_EXPORT const PondEngineApi* pond_engine_api(uint32_t version) {
  return version == POND_ENGINE_API_VERSION ? &kApi : nullptr;
}
