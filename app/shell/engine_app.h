// The app behind the engine's C interface: a host starts it in one of its windows, and the app's entry
// runs there (the error handlers, the session, then the root view). The channels between the two pass
// through the process's messenger.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/services/session_services.h"
#include "engine/pond_engine.h"

class CredentialStore;
struct Runtime;

// What the app's entry runs with: the library's face fills it for a real run, tests with their fakes.
struct AppEnvironment {
  std::function<Runtime&()> runtime;
  std::function<std::shared_ptr<CredentialStore>()> credentials;
  std::function<SessionServices(Runtime&)> services;
  QString server;     // for this run: stored as the chosen address; "" keeps the stored one
  QString documents;  // the vault's folder; "" is the user's Documents
  bool followAppState = true;
};

namespace engine_app {

// The function table of the C interface for a host written against version (null for another version);
// the apps it starts run with env. One app runs at a time: a second create answers null.
const PondEngineApi* api(uint32_t version, AppEnvironment env);

}  // namespace engine_app
