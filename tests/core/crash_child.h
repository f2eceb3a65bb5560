// One life of a store's crash test: a writer process that reports each finished write on its stdout,
// killed in the middle of whatever comes next.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <string>
#include <utility>

namespace crash_child {

// Starts `program` on `folder` and `arg` with its stdout on a pipe; answers its pid and the pipe's
// reading end.
inline std::pair<pid_t, int> start(const char* program, const QString& folder, int arg) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string path = program, dir = folder.toStdString(), argText = std::to_string(arg);
  char* argv[] = {path.data(), dir.data(), argText.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn does not copy this (large, sanitized) process the way fork would.
  if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  return {pid, fds[0]};
}

inline QByteArray readSome(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return {};
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  return n > 0 ? QByteArray(buf, n) : QByteArray();
}

// Feeds the writer's output to `read` (which answers how many whole lines it took) until `lines`
// reports have come, kills it, then feeds what it printed before it died. Call it inside
// ASSERT_NO_FATAL_FAILURE.
template <class Read>
void liveAndKill(const char* program, const QString& folder, int arg, int lines, Read&& read) {
  const auto [pid, out] = start(program, folder, arg);
  ASSERT_GT(pid, 0);
  int seen = 0;
  while (seen < lines) {
    const QByteArray got = readSome(out, 10000);
    ASSERT_FALSE(got.isEmpty()) << "the writer stopped";
    seen += read(got);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  for (QByteArray rest; !(rest = readSome(out, 0)).isEmpty();)
    read(rest);
  ::close(out);
}

}  // namespace crash_child
