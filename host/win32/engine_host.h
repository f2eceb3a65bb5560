// The app library, bound at run time through its C interface, and one running app with its view.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/pond_engine.h"
#include "host/win32/engine_link.h"

// Where the app's files are and what its entry is given.
struct EngineProject {
  std::wstring libraryFile;  // the app library
  std::wstring dataFolder, assetsFolder, icuDataFile, appFile;
  std::vector<std::string> entryArguments;  // UTF-8
};

// The project beside the program: everything in its data folder.
EngineProject projectBeside(const std::wstring& programFolder, std::vector<std::string> entryArguments);

// The function table of the app library, loaded once for the life of the process (pending answers may
// outlive the engine). Null when the library or its table is missing or of another version.
const PondEngineApi* loadEngineApi(const std::wstring& libraryFile);

class EngineHost : public EngineLink {
 public:
  // Starts the app in the parent window at a size in physical pixels. Null when the library cannot be
  // loaded or the app cannot be started; the view may still be missing (ViewWindow null).
  static std::unique_ptr<EngineHost> start(const EngineProject& project, HWND parent, int width, int height);
  ~EngineHost() override;
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  HWND viewWindow() const;
  // The app's first refusal of a top-level window message.
  bool handleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  void reloadFonts();
  void onNextFrame(std::function<void()> callback);
  void reopenOutput();

  void setChannelHandler(const char* channel, CallHandler handler) override;
  void sendEvent(const char* channel, const char* method) override;
  void forceRedraw() override;

 private:
  EngineHost(const PondEngineApi* api, PondEngine* engine) : _api(api), _engine(engine) {}
  static void _onFrame(void* user);
  static void _onCall(void* user, const uint8_t* message, size_t size, PondReply* reply);

  struct Channel {
    EngineHost* host;
    CallHandler handler;
  };

  const PondEngineApi* _api;
  PondEngine* _engine;
  std::function<void()> _frameCallback;
  std::map<std::string, std::unique_ptr<Channel>> _channels;
};
