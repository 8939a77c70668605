#!/usr/bin/env bash
# Runs after the suite: fails, naming them, when processes that tests started
# outlived their test. A test's processes carry TAVOLEN_TEST_SCRATCH (set by
# with-session-bus.sh); once the script that made that scratch folder is gone,
# nothing carrying it should run. Each leftover is killed as it is named, so a
# failed run leaves nothing behind either.
set -uo pipefail

left=0
for environ in $(grep -lzE '^TAVOLEN_TEST_SCRATCH=' /proc/[0-9]*/environ 2>/dev/null); do
  pid=$(cut -d/ -f3 <<<"$environ")
  scratch=$(grep -azE '^TAVOLEN_TEST_SCRATCH=' "$environ" 2>/dev/null | tr -d '\0' | cut -d= -f2-)
  [ -n "$scratch" ] || continue
  if [ -d "$scratch" ]; then
    # A scratch folder without its owner's pid is being made, or another
    # checkout's: not ours to judge.
    owner=$(cat "$scratch/owner.pid" 2>/dev/null || true)
    if [ -z "$owner" ] || kill -0 "$owner" 2>/dev/null; then continue; fi # its test still runs
  fi
  [ -r "/proc/$pid/cmdline" ] || continue                                   # ended meanwhile
  echo "left behind by a test: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline")" >&2
  kill -KILL "$pid" 2>/dev/null || true
  left=$((left + 1))
done
if [ "$left" -gt 0 ]; then
  echo "check-leftovers: $left process(es) outlived their test" >&2
  exit 1
fi
echo "check-leftovers: no test left a process behind"
