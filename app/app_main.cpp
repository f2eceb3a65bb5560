// The app library's face: the one exported function of the engine's C interface, which runs the app with
// the production sources of time, the system's credential store and the real services. The environment
// variable POND_SERVER points a run at another server (a local one for a trial).
#include "app/core/keychain_store.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/services/gst_live_media.h"
#include "app/services/notifier_io.h"
#include "app/services/update_system.h"
#include "app/services/update_win.h"
#include "app/services/voice_io.h"
#include "app/shell/engine_app.h"
#include "app/state/session.h"
#include "engine/pond_engine.h"

namespace {

AppEnvironment production() {
  AppEnvironment env;
  env.runtime = []() -> Runtime& { return Runtime::system(); };
  env.credentials = [] {
    return std::shared_ptr<CredentialStore>(std::make_shared<KeychainStore>(Prefs::kCredService));
  };
  env.services = [](Runtime& runtime) {
    SessionServices s;
    s.notify = std::make_shared<AppNotify>();
    s.voice = std::make_shared<VoicePlayer>(runtime);
    s.update = std::make_shared<WinUpdate>(runtime, UpdateSystem::native());
    s.liveShare = std::make_shared<LiveShare>(std::make_shared<GstLiveMedia>());
    s.artWorker = true;
    // Only while the server's ICE list cannot be read.
    s.liveShare->fallbackStun = QStringLiteral("stun:stun.l.google.com:19302");
    return s;
  };
  env.server = session::serverFromEnvironment();
  return env;
}

}  // namespace

extern "C" POND_ENGINE_EXPORT const PondEngineApi* pond_engine_api(uint32_t version) {
  return engine_app::api(version, production());
}
