/* The seam between a host program and the app.
 *
 * The app is built as a library that exports one function, pond_engine_api, which hands the host a table of
 * functions. A host binds it at run time (or links it) and never sees anything else of the app. Everything
 * here is plain C so that any compiler and language can use it.
 *
 * Threads: the host calls every function on its UI thread, the thread that runs its message loop, and the
 * app calls every callback of the host on that thread too.
 *
 * Channels: the app and the host talk by method calls on named channels. Messages are bytes of the method
 * codec (engine/method_codec.h): a call is the method name and one argument value; a reply is a result, an
 * error or "not implemented". A call on a channel without a handler gets the distinct "no handler" answer,
 * which is not a reply at all. */
#ifndef POND_ENGINE_H
#define POND_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The C interface keeps C's names, which hosts in any language bind to. */
/* NOLINTBEGIN(readability-identifier-naming) */

#define POND_ENGINE_API_VERSION 1u
#define POND_ENGINE_API_ENTRY "pond_engine_api"

#if defined(_WIN32)
#define POND_ENGINE_EXPORT __declspec(dllexport)
#else
#define POND_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

/* One running app with its view. */
typedef struct PondEngine PondEngine;

/* The pending answer of one call from the app. The host owns it from the moment its handler is called until
 * it gives it back through `reply` or `drop_reply`, exactly once, on the UI thread, during the handler or
 * any time later. It stays valid after the engine is destroyed; answering it then does nothing. */
typedef struct PondReply PondReply;

typedef struct PondEngineConfig {
  uint32_t size;           /* sizeof(PondEngineConfig); later versions add fields at the end */
  uintptr_t parent_window; /* the native window the view goes into (a HWND on Windows); 0 for none */
  int32_t width;           /* the view's size in physical pixels */
  int32_t height;
  /* Absolute UTF-8 paths: the app's data folder, and in it the assets folder, the Unicode data file and
   * the compiled app. */
  const char* data_folder;
  const char* assets_folder;
  const char* icu_data_file;
  const char* app_file;
  /* The arguments of the app's entry: the program's command line after the program name, UTF-8. */
  int32_t argc;
  const char* const* argv;
} PondEngineConfig;

typedef void (*PondCallback)(void* user);

/* A call from the app on a channel the host listens to: the call's bytes and its pending answer. */
typedef void (*PondMessageHandler)(void* user, const uint8_t* message, size_t size, PondReply* reply);

/* How a call from the host ended. */
enum {
  POND_REPLY_ANSWERED = 0,   /* the app answered; the bytes are the reply */
  POND_REPLY_NO_HANDLER = 1, /* nothing on the app's side listens on that channel */
  POND_REPLY_DROPPED = 2     /* the app let the call go unanswered, or was destroyed first */
};
typedef void (*PondReplyHandler)(void* user, int32_t status, const uint8_t* reply, size_t size);

typedef struct PondEngineApi {
  uint32_t version; /* POND_ENGINE_API_VERSION */
  uint32_t size;    /* sizeof(PondEngineApi) */

  /* Starts the app with its view as a child of the parent window. NULL when the app cannot be started. */
  PondEngine* (*create)(const PondEngineConfig* config);
  /* Shuts the app down and frees it; pending calls of the host end as POND_REPLY_DROPPED. */
  void (*destroy)(PondEngine* engine);

  /* The view's native window (a HWND on Windows), 0 when the app has no view. */
  uintptr_t (*view_window)(PondEngine* engine);

  /* Offers a message of the host's top-level window to the app first. Answers non-zero when the app
   * handled it, with the window procedure's result in *result. */
  int32_t (*handle_window_message)(PondEngine* engine, uintptr_t window, uint32_t message, uintptr_t wparam,
                                   intptr_t lparam, intptr_t* result);

  /* The system's fonts changed. */
  void (*reload_fonts)(PondEngine* engine);

  /* Calls back once, after the next frame the view has drawn. */
  void (*on_next_frame)(PondEngine* engine, PondCallback callback, void* user);
  /* Draws a new frame soon, even when nothing changed. */
  void (*force_redraw)(PondEngine* engine);

  /* Standard output and error were reopened (a console was attached); the app takes them up again. */
  void (*reopen_output)(PondEngine* engine);

  /* Sets the handler of the app's calls on a channel, replacing any earlier one; NULL removes it. */
  void (*set_channel_handler)(PondEngine* engine, const char* channel, PondMessageHandler handler,
                              void* user);

  /* Calls the app on a channel. The handler, when given, is called exactly once on the UI thread, possibly
   * before `send` returns. */
  void (*send)(PondEngine* engine, const char* channel, const uint8_t* message, size_t size,
               PondReplyHandler handler, void* user);

  /* Gives back a pending answer: with the reply's bytes, or unanswered. */
  void (*reply)(PondReply* reply, const uint8_t* data, size_t size);
  void (*drop_reply)(PondReply* reply);
} PondEngineApi;

/* The table for a host written against `version`, or NULL when the app cannot serve that version. */
typedef const PondEngineApi* (*PondEngineApiEntry)(uint32_t version);
POND_ENGINE_EXPORT const PondEngineApi* pond_engine_api(uint32_t version);
/* NOLINTEND(readability-identifier-naming) */

#ifdef __cplusplus
}
#endif

#endif /* POND_ENGINE_H */
