/*
 * Runs one app through the engine's function table and carries messages both ways. Calls of the
 * app arrive in _onCall, are decoded and go to the channel's handler with a PendingReply; events
 * go out through sendEvent. The engine holds raw pointers to the link and its Channel objects, so
 * these must outlive their registration.
 */
#include "host/linux/engine_link.h"

#include <QByteArray>

PendingReply::~PendingReply() {
  if (_reply) _api->drop_reply(_reply);
}

// Takes the pointer out before calling the engine, so a second send or the destructor finds null
// and does nothing. A reply that cannot be encoded is dropped.
void PendingReply::send(const engine::MethodReply& reply) {
  if (!_reply) return;
  PondReply* r = std::exchange(_reply, nullptr);
  if (const std::optional<engine::Bytes> bytes = engine::encodeReply(reply))
    _api->reply(r, bytes->data(), bytes->size());
  else
    _api->drop_reply(r);
}

std::unique_ptr<EngineLink> EngineLink::start(const PondEngineApi* api, QWidget* window,
                                              const QStringList& args) {
  if (!api || api->version != POND_ENGINE_API_VERSION || api->size < sizeof(PondEngineApi) || !window)
    return nullptr;
  std::vector<std::string> utf8;
  for (const QString& a : args)
    utf8.push_back(a.toStdString());
  // Built only once utf8 is full: a growing vector moves its strings, which would leave earlier
  // c_str() pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& a : utf8)
    argv.push_back(a.c_str());

  PondEngineConfig config{};
  config.size = sizeof(config);
  config.parent_window = static_cast<uintptr_t>(window->winId());
  // The engine gets device pixels: a width of 800 at a ratio of 1.5 becomes 1200.
  const qreal dpr = window->devicePixelRatioF();
  config.width = int32_t(window->width() * dpr);
  config.height = int32_t(window->height() * dpr);
  // The app's files are compiled into its library on this platform.
  config.data_folder = config.assets_folder = config.icu_data_file = config.app_file = "";
  config.argc = int32_t(argv.size());
  config.argv = argv.data();
  PondEngine* engine = api->create(&config);
  if (!engine) return nullptr;
  auto link = std::unique_ptr<EngineLink>(new EngineLink(api, engine));
  // Moving the vector leaves its strings in place, so the character pointers given to create stay
  // valid while the link lives.
  link->_args = std::move(utf8);
  return link;
}

EngineLink::~EngineLink() {
  for (const auto& [name, channel] : _channels)
    _api->set_channel_handler(_engine, name.c_str(), nullptr, nullptr);
  _api->destroy(_engine);
}

void EngineLink::setChannelHandler(const char* channel, CallHandler handler) {
  if (!handler) {
    _api->set_channel_handler(_engine, channel, nullptr, nullptr);
    _channels.erase(channel);
    return;
  }
  auto c = std::make_unique<Channel>(Channel{this, std::move(handler)});
  _api->set_channel_handler(_engine, channel, &EngineLink::_onCall, c.get());
  // Frees the previous Channel, which is why the engine is pointed at the new one first.
  _channels[channel] = std::move(c);
}

void EngineLink::_onCall(void* user, const uint8_t* message, size_t size, PondReply* reply) {
  auto* c = static_cast<Channel*>(user);
  auto pending = std::make_unique<PendingReply>(c->link->_api, reply);
  const std::optional<engine::MethodCall> call = engine::decodeCall(message, size);
  if (!call) {
    pending->send(engine::MethodReply::notImplemented());
    return;
  }
  const CallHandler handler = c->handler;  // the handler may replace itself
  handler(*call, std::move(pending));
}

void EngineLink::sendEvent(const char* channel, const char* method) {
  if (const std::optional<engine::Bytes> bytes = engine::encodeCall({method, engine::Value()}))
    _api->send(_engine, channel, bytes->data(), bytes->size(), nullptr, nullptr);
}

void EngineLink::onNextFrame(std::function<void()> fn) {
  _frames.push_back(std::move(fn));
  // Only the first waiting function asks for a frame; those added before it comes share it.
  if (_frames.size() == 1) _api->on_next_frame(_engine, &EngineLink::_onFrame, this);
}

void EngineLink::_onFrame(void* user) {
  auto* link = static_cast<EngineLink*>(user);
  // The list is emptied before the functions run, so one that calls onNextFrame again asks for a
  // new frame.
  for (const auto& fn : std::exchange(link->_frames, {}))
    fn();
}

void EngineLink::forceRedraw() {
  _api->force_redraw(_engine);
}
