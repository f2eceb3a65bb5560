// How the tests talk to the stub engine inside a running pondlark.exe: one named pipe, each message a
// 32-bit little-endian length and a value of the message codec.
//
// Requests are maps with "op":
//   "call"  {"calls": [{"channel": text, "message": bytes}, ...]}: the calls are made on the UI thread one
//           after another, as the app would; the answer {"answers": [{"status", "bytes", "order"}, ...]}
//           comes once every call is answered ("order" counts in which order the answers came).
//   "state" the stub's record: "args", "fonts", "frames", "events", "clicks", "channels", "offered",
//           "redraws" (asked for), and
//           the host window's "windowRect" and "minTrack" as the host itself sees them.
//   "frame" draws a frame now, also while frames are held back.
// The stub's own switches (among the program's arguments): --stub-no-engine, --stub-no-view,
// --stub-hold-frames.
#pragma once

#include <windows.h>

#include <optional>

#include "engine/codec.h"

inline constexpr wchar_t kStubPipe[] = L"\\\\.\\pipe\\pondlark-stub";
// A message the stub's engine answers itself when the host offers it: proof that the engine comes first.
inline constexpr UINT kStubEchoMessage = WM_APP + 300;
inline constexpr LRESULT kStubEchoResult = 0x5EED;
// Written when the engine is destroyed: what was still there at that moment.
inline constexpr wchar_t kStubTeardownFile[] = L"pondlark-stub-teardown.txt";  // in the temporary folder

inline bool writeAll(HANDLE pipe, const void* data, DWORD size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size) {
    DWORD done = 0;
    if (!WriteFile(pipe, p, size, &done, nullptr) || !done) return false;
    p += done;
    size -= done;
  }
  return true;
}

inline bool readAll(HANDLE pipe, void* data, DWORD size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size) {
    DWORD done = 0;
    if (!ReadFile(pipe, p, size, &done, nullptr) || !done) return false;
    p += done;
    size -= done;
  }
  return true;
}

inline bool sendValue(HANDLE pipe, const engine::Value& v) {
  auto bytes = engine::encodeValue(v);
  if (!bytes) return false;
  uint32_t n = static_cast<uint32_t>(bytes->size());
  uint8_t head[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  return writeAll(pipe, head, 4) && writeAll(pipe, bytes->data(), n);
}

inline std::optional<engine::Value> receiveValue(HANDLE pipe) {
  uint8_t head[4];
  if (!readAll(pipe, head, 4)) return std::nullopt;
  uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t(head[3]) << 24);
  engine::Bytes bytes(n);
  if (n && !readAll(pipe, bytes.data(), n)) return std::nullopt;
  return engine::decodeValue(bytes);
}
