#!/usr/bin/env bash
# Two app sessions (a stand-in app inside each: its bus and keyring around it) started by a script the way
# scripts/run starts its windows; the script is then sent SIGTERM alone, as a service manager or `kill`
# would, and every process the sessions started must be gone: the apps, the buses and the keyring daemons,
# which leave their parents behind when they start.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "dbus-run-session or gnome-keyring-daemon is missing"
  exit 77
fi

work=$(mktemp -d)
mark="pond-sessions-$$-$RANDOM"
# Every process of the sessions inherits this mark; what still carries it afterwards was left behind.
export POND_SESSION_MARK=$mark
marked() {
  local p
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$$" ] && continue
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qx "POND_SESSION_MARK=$mark" && echo "${p#/proc/} $(tr '\0' ' ' 2>/dev/null <"$p/cmdline")"
  done
  return 0
}
finish() {
  # Whatever the test found left is ended here, so that a failing run leaves nothing either.
  local left
  left=$(marked | cut -d' ' -f1)
  [ -z "$left" ] || kill $left 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

bash -c '
  source scripts/app-sessions
  trap "end_app_sessions" EXIT
  trap "exit 143" TERM
  for n in 1 2; do start_app_session "$0/app-$n.pid" sleep 300 >/dev/null 2>&1; done
  for k in 0 1; do [ -n "$(app_of_session $k)" ] || exit 1; done
  : >"$0/ready"
  wait "${session_pids[@]}"
' "$work" &
driver=$!

for _ in $(seq 600); do
  [ -e "$work/ready" ] && break
  kill -0 "$driver" 2>/dev/null || break
  sleep 0.05
done
[ -e "$work/ready" ] || { echo "FAIL: the sessions never started"; exit 1; }
before=$(marked)
echo "running before the signal:"
echo "$before"
for what in "sleep 300" dbus-daemon gnome-keyring-daemon; do
  grep -q "$what" <<<"$before" || { echo "FAIL: no $what was running"; exit 1; }
done

kill -TERM "$driver"
wait "$driver" || true
left=""
for _ in $(seq 300); do
  left=$(marked)
  [ -z "$left" ] && break
  sleep 0.1
done
if [ -n "$left" ]; then
  echo "FAIL: left running after the script ended:"
  echo "$left"
  exit 1
fi
echo "PASS: the apps, their buses and keyrings ended with the script"
