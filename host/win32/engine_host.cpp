/*
 * Loads the app library, starts one app through its function table and carries messages both ways.
 * start() gets the checked table, fills the configuration and wraps the engine it receives; the
 * other methods work through the table with that engine. Incoming calls reach _onCall() with a
 * Channel slot as user pointer, are decoded and go to the handler with a TableReply that answers
 * through the same table. The slots are owned by _channels, so the table must let go of a slot
 * before it is freed.
 */
#include "host/win32/engine_host.h"

#include "engine/utf8.h"
#include "host/win32/host_names.h"

namespace {

// A path that cannot be told in UTF-8 names nothing.
std::string utf8(const std::wstring& text) {
  return engine::isWellFormedWide(text) ? engine::utf8FromWide(text) : std::string();
}

// A call's answer through the table; unanswered when dropped.
class TableReply : public PendingReply {
 public:
  TableReply(const PondEngineApi* api, PondReply* reply) : _api(api), _reply(reply) {}
  ~TableReply() override {
    if (_reply) _api->drop_reply(_reply);
  }
  void send(const engine::MethodReply& reply) override {
    // A reply is spent once, by an answer or a drop; the null set below makes a second send() and
    // the destructor do nothing.
    if (!_reply) return;
    auto bytes = engine::encodeReply(reply);
    if (bytes) {
      _api->reply(_reply, bytes->data(), bytes->size());
    } else {
      _api->drop_reply(_reply);
    }
    _reply = nullptr;
  }

 private:
  const PondEngineApi* _api;
  PondReply* _reply;
};

}  // namespace

EngineProject projectBeside(const std::wstring& programFolder, std::vector<std::string> entryArguments) {
  const std::wstring data = programFolder + L"\\" + kDataFolderName;
  // Positional: the order must match the fields of EngineProject.
  return {data + L"\\" + kAppLibraryName,   data,
          data + L"\\" + kAssetsFolderName, data + L"\\" + kIcuDataName,
          data + L"\\" + kAppFileName,      std::move(entryArguments)};
}

const PondEngineApi* loadEngineApi(const std::wstring& libraryFile) {
  // By its full path; the libraries it needs come from its own folder and the system folder, never from
  // wherever the program was started.
  HMODULE lib = LoadLibraryExW(libraryFile.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!lib) return nullptr;
  auto entry = reinterpret_cast<PondEngineApiEntry>(
      reinterpret_cast<void*>(GetProcAddress(lib, POND_ENGINE_API_ENTRY)));
  const PondEngineApi* api = entry ? entry(POND_ENGINE_API_VERSION) : nullptr;
  // The version must match exactly, but a table larger than the one compiled against is accepted.
  if (!api || api->version != POND_ENGINE_API_VERSION || api->size < sizeof(PondEngineApi)) return nullptr;
  return api;
}

std::unique_ptr<EngineHost> EngineHost::start(const EngineProject& project, HWND parent, int width,
                                              int height) {
  const PondEngineApi* api = loadEngineApi(project.libraryFile);
  if (!api) return nullptr;
  // The configuration holds bare pointers into these strings and argv, so they have to live until
  // create() returns.
  const std::string data = utf8(project.dataFolder), assets = utf8(project.assetsFolder),
                    icu = utf8(project.icuDataFile), app = utf8(project.appFile);
  std::vector<const char*> argv;
  for (const std::string& a : project.entryArguments)
    argv.push_back(a.c_str());
  PondEngineConfig config{};
  config.size = sizeof config;
  config.parent_window = reinterpret_cast<uintptr_t>(parent);
  config.width = width;
  config.height = height;
  config.data_folder = data.c_str();
  config.assets_folder = assets.c_str();
  config.icu_data_file = icu.c_str();
  config.app_file = app.c_str();
  config.argc = static_cast<int32_t>(argv.size());
  config.argv = argv.data();
  PondEngine* engine = api->create(&config);
  if (!engine) return nullptr;
  return std::unique_ptr<EngineHost>(new EngineHost(api, engine));
}

EngineHost::~EngineHost() {
  // Handlers are detached before the engine goes; the slots are members, freed only after this
  // body, so they still exist during destroy().
  for (auto& [name, channel] : _channels)
    _api->set_channel_handler(_engine, name.c_str(), nullptr, nullptr);
  _api->destroy(_engine);
}

HWND EngineHost::viewWindow() const {
  return reinterpret_cast<HWND>(_api->view_window(_engine));
}

bool EngineHost::handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     LRESULT* result) {
  intptr_t r = 0;
  if (!_api->handle_window_message(_engine, reinterpret_cast<uintptr_t>(window), message, wparam, lparam, &r))
    return false;
  *result = r;
  return true;
}

void EngineHost::reloadFonts() {
  _api->reload_fonts(_engine);
}

// One callback is kept: asking again before the frame comes replaces the earlier one, and a
// further _onFrame() then finds nothing to run.
void EngineHost::onNextFrame(std::function<void()> callback) {
  _frameCallback = std::move(callback);
  _api->on_next_frame(_engine, &EngineHost::_onFrame, this);
}

void EngineHost::_onFrame(void* user) {
  auto* self = static_cast<EngineHost*>(user);
  // Taken out before it runs, so that the callback may call onNextFrame() again without its new
  // request being cleared.
  std::function<void()> callback = std::move(self->_frameCallback);
  self->_frameCallback = nullptr;
  if (callback) callback();
}

void EngineHost::reopenOutput() {
  _api->reopen_output(_engine);
}

void EngineHost::forceRedraw() {
  _api->force_redraw(_engine);
}

void EngineHost::setChannelHandler(const char* channel, CallHandler handler) {
  if (!handler) {
    _api->set_channel_handler(_engine, channel, nullptr, nullptr);
    _channels.erase(channel);
    return;
  }
  auto slot = std::make_unique<Channel>(Channel{this, std::move(handler)});
  // The new slot is registered before the assignment below frees the old one, so the table is not
  // left pointing at a freed slot in between.
  _api->set_channel_handler(_engine, channel, &EngineHost::_onCall, slot.get());
  _channels[channel] = std::move(slot);
}

void EngineHost::_onCall(void* user, const uint8_t* message, size_t size, PondReply* reply) {
  auto* channel = static_cast<Channel*>(user);
  // Wrapped first, so the reply is dropped through the table if the handler lets go of it without
  // answering.
  ReplyPtr pending = std::make_unique<TableReply>(channel->host->_api, reply);
  auto call = engine::decodeCall(message, size);
  if (!call) {
    pending->send(engine::MethodReply::notImplemented());  // nothing the host could act on
    return;
  }
  // A copy: the handler may replace the channel's handler while it runs.
  CallHandler handler = channel->handler;
  handler(*call, std::move(pending));
}

void EngineHost::sendEvent(const char* channel, const char* method) {
  // An event is a call with an empty value and null reply arguments; one that cannot be encoded is
  // silently not sent.
  auto bytes = engine::encodeCall({method, engine::Value()});
  if (bytes) _api->send(_engine, channel, bytes->data(), bytes->size(), nullptr, nullptr);
}
