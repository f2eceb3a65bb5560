#!/usr/bin/env bash
# scripts/setup against a package manager faked on PATH (apt-get, dpkg-query and sudo, with sleep and date
# on a clock of their own): a lock another install holds is waited for, with one message, and the install then goes on;
# a lock held past the wait, or any other failure, ends setup with apt-get's error.
set -euo pipefail
cd "$(dirname "$0")/../.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin"

# The fake clock: seconds in $FAKE/now, read by date, moved by sleep and by apt-get's own wait for dpkg's
# lock.
cat >"$bin/sleep" <<'EOF'
#!/usr/bin/env bash
echo $(($(cat "$FAKE/now") + $1)) >"$FAKE/now"
EOF
cat >"$bin/date" <<'EOF'
#!/usr/bin/env bash
cat "$FAKE/now"
EOF
# The lists' lock is held until $FAKE/lists, dpkg's until $FAKE/dpkg (fake seconds). As apt-get 2.6 does,
# update fails at once on its lock whatever the timeout; install waits for dpkg's up to the timeout.
cat >"$bin/apt-get" <<'EOF'
#!/usr/bin/env bash
now=$(cat "$FAKE/now")
timeout=0 cmd=
for a in "$@"; do
  case $a in
    DPkg::Lock::Timeout=*) timeout=${a#*=} ;;
    update | install) [ -n "$cmd" ] || cmd=$a ;;
  esac
done
echo "$cmd at $now timeout $timeout" >>"$FAKE/calls"
case $cmd in
  update)
    if ((now < $(cat "$FAKE/lists"))); then
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
      exit 100
    fi
    ;;
  install)
    held=$(cat "$FAKE/dpkg")
    if ((now < held)); then
      if ((now + timeout < held)); then
        echo $((now + timeout)) >"$FAKE/now"
        echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
        exit 100
      fi
      echo "$held" >"$FAKE/now"
    fi
    if [ -e "$FAKE/unknown" ]; then
      echo "E: Unable to locate package qt6-base-dev" >&2
      exit 100
    fi
    ;;
esac
EOF
# Nothing installed, unless $FAKE/installed says all is.
cat >"$bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
[ -e "$FAKE/installed" ] || exit 1
for p in "${@: -$(($# - 2))}"; do echo "$p install ok installed"; done
EOF
cat >"$bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
chmod +x "$bin"/*

failures=0
fail() {
  echo "FAIL [$case]: $*"
  failures=$((failures + 1))
}

# case lists dpkg installed unknown | exit status, and the calls apt-get heard (a pattern per line).
run() {
  case=$1
  export FAKE=$work/$case
  mkdir -p "$FAKE"
  echo 0 >"$FAKE/now"
  echo "$2" >"$FAKE/lists"
  echo "$3" >"$FAKE/dpkg"
  : >"$FAKE/calls"
  [ "$4" = no ] || : >"$FAKE/installed"
  [ "$5" = no ] || : >"$FAKE/unknown"
  status=0
  PATH=$bin:$PATH scripts/setup >"$FAKE/out" 2>"$FAKE/err" || status=$?
}

# The calls apt-get heard, one a line.
calls_are() {
  local heard
  mapfile -t heard <"$FAKE/calls"
  local ok=$(($# == ${#heard[@]})) i=0 want
  for want in "$@"; do
    [ "${heard[i]:-}" = "$want" ] || ok=0
    i=$((i + 1))
  done
  ((ok)) || fail "apt-get heard:"$'\n'"$(cat "$FAKE/calls")"$'\n'"wanted:"$'\n'"$(printf '%s\n' "$@")"
}
said() { grep -qF "$1" "$FAKE/err" || fail "no \"$1\" in: $(cat "$FAKE/err")"; }
said_once() { [ "$(grep -cF "$1" "$FAKE/err")" -eq 1 ] || fail "not once \"$1\" in: $(cat "$FAKE/err")"; }

# Another update holds the lists for 12 s and another install holds dpkg until 40 s: one message each,
# update polled, install waiting inside apt-get, and setup ends well.
run BothLocksHeld 12 40 no no
[ "$status" -eq 0 ] || fail "exit $status: $(cat "$FAKE/err")"
calls_are "update at 0 timeout 0" "update at 0 timeout 600" "update at 5 timeout 595" \
  "update at 10 timeout 590" "update at 15 timeout 585" "install at 15 timeout 0" "install at 15 timeout 600"
[ "$(grep -c "waiting up to 600 s" "$FAKE/err")" -eq 2 ] || fail "one message a step: $(cat "$FAKE/err")"
grep -q "Could not get lock" "$FAKE/err" && fail "a lock that was waited for is no error: $(cat "$FAKE/err")"

# The lists stay locked past the wait (made short, for a few tries): apt-get's own error, then ours;
# nothing is installed.
POND_APT_LOCK_WAIT=20 run LockedPastTheWait 100000 0 no no
[ "$status" -eq 100 ] || fail "exit $status"
calls_are "update at 0 timeout 0" "update at 0 timeout 20" "update at 5 timeout 15" \
  "update at 10 timeout 10" "update at 15 timeout 5" "update at 20 timeout 0"
said_once "Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"
said_once "still locked by another install after 20 s"

# dpkg stays locked: apt-get's own wait spends the time, and setup is not left polling after it.
POND_APT_LOCK_WAIT=20 run DpkgLockedPastTheWait 0 100000 no no
[ "$status" -eq 100 ] || fail "exit $status"
calls_are "update at 0 timeout 0" "install at 0 timeout 0" "install at 0 timeout 20"
said_once "Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)"
said_once "still locked by another install after 20 s"

# Any other failure ends setup at once, as apt-get said it.
run UnknownPackage 0 0 no yes
[ "$status" -eq 100 ] || fail "exit $status"
calls_are "update at 0 timeout 0" "install at 0 timeout 0"
said "Unable to locate package qt6-base-dev"
grep -q "waiting" "$FAKE/err" && fail "waited on another failure"

# Everything installed: apt-get is not asked at all.
run AllThere 0 0 yes no
[ "$status" -eq 0 ] || fail "exit $status"
calls_are

((failures == 0)) || exit 1
echo "setup: all cases passed"
