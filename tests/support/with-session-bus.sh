#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus that has a real Secret Service:
# gnome-keyring-daemon with a fresh login keyring, unlocked with a test
# password. A second private bus stands in for the system bus
# (DBUS_SYSTEM_BUS_ADDRESS), empty until a test puts mocks on it, so nothing
# reaches the machine's own services. Everything lives in a temporary
# directory that is removed after.
#
#   tests/support/with-session-bus.sh COMMAND [ARG...]
#
# TAVOLEN_TEST_KEYRING=none starts the bus without a keyring daemon (a
# session whose Secret Service is missing).
#
# The keyring daemon's pid is kept in $TAVOLEN_TEST_SCRATCH/keyring.pid: a
# test that restarts the daemon writes its new one there, and whatever pid
# the file holds at the end is stopped with the bus.
set -euo pipefail

# Listing a test executable's cases (CTest's discovery) runs none of them: no bus.
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then exec "$@"; fi
done

if [ -z "${TAVOLEN_PRIVATE_SESSION_BUS:-}" ]; then
  export TAVOLEN_PRIVATE_SESSION_BUS=1
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  exec dbus-run-session --config-file="$here/session-bus.conf" -- "$0" "$@"
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tavolen-bus.XXXXXX")"
keyring_pid=""
system_bus_pid=""
# Every process started below inherits TAVOLEN_TEST_SCRATCH: whatever still
# carries ours once the command has ended outlived its test (an app orphaned
# by its driver, say) and is killed, named on standard error. The daemons
# this script started itself are ended quietly.
end_leftovers() {
  local pid own=" $$ $keyring_pid $system_bus_pid "
  if [ -s "$scratch/keyring.pid" ]; then own+="$(cat "$scratch/keyring.pid") "; fi
  for pid in $(grep -lzxF "TAVOLEN_TEST_SCRATCH=$scratch" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
    [ "$pid" = "$BASHPID" ] && continue
    if [[ "$own" != *" $pid "* ]] && [ -r "/proc/$pid/cmdline" ]; then
      echo "with-session-bus: killing a leftover process: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
    fi
    [ "$pid" != "$$" ] && kill -KILL "$pid" 2>/dev/null || true
  done
}
cleanup() {
  if [ -n "$keyring_pid" ]; then kill "$keyring_pid" 2>/dev/null || true; fi
  if [ -s "$scratch/keyring.pid" ]; then kill "$(cat "$scratch/keyring.pid")" 2>/dev/null || true; fi
  if [ -n "$system_bus_pid" ]; then kill "$system_bus_pid" 2>/dev/null || true; fi
  end_leftovers
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p -m 0700 "$scratch/runtime" "$scratch/data" "$scratch/config" "$scratch/home"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export HOME="$scratch/home"
export TAVOLEN_TEST_SCRATCH="$scratch"
# Whose scratch this is: a process carrying it after this script is gone is a
# leftover (tests/support/check_leftovers.py).
echo "$$" >"$scratch/owner.pid"
export TAVOLEN_TEST_KEYRING_PASSWORD="tavolen-test-password"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan-glib.supp:print_suppressions=0"

dbus-daemon --config-file="$here/session-bus.conf" --nofork --print-address=3 --print-pid=4 \
  3>"$scratch/system-bus.address" 4>"$scratch/system-bus.pid" 2>/dev/null &
system_bus_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/system-bus.address" ] && break
  sleep 0.05
done
DBUS_SYSTEM_BUS_ADDRESS="$(head -n1 "$scratch/system-bus.address")"
export DBUS_SYSTEM_BUS_ADDRESS

if [ "${TAVOLEN_TEST_KEYRING:-unlocked}" != "none" ]; then
  # --unlock reads the login keyring's password from standard input and
  # creates that keyring as the default collection.
  printf '%s' "$TAVOLEN_TEST_KEYRING_PASSWORD" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$scratch/keyring.env" 2>"$scratch/keyring.log" &
  keyring_pid=$!
  echo "$keyring_pid" >"$scratch/keyring.pid"
  # The wait ends as soon as the daemon owns its name; the bound only stops a
  # daemon that never comes, and a loaded two-core machine can take seconds.
  if ! timeout 60 gdbus wait --session --timeout 60 org.freedesktop.secrets; then
    echo "with-session-bus: the Secret Service did not start" >&2
    cat "$scratch/keyring.log" >&2
    exit 1
  fi
fi

set +e
"$@"
rc=$?
set -e
exit "$rc"
