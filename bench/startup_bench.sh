#!/usr/bin/env bash
# Start-up benchmark of the real program on a virtual display: time from
# process start until the main window's page reports it has loaded (over the
# bridge), and the summed resident memory of the program and its WebKit
# processes once idle. Prints both; targets: under 1.5 s and under 250 MiB.
#   bench/startup_bench.sh [path/to/tavolen] [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$here/build/release/app/tavolen}"
runs="${2:-5}"
if [ -z "${TAVOLEN_BENCH_INNER:-}" ]; then
  export TAVOLEN_BENCH_INNER=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 NO_COLOR=1
  exec dbus-run-session -- xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1400x900x24" "$0" "$exe" "$runs"
fi

rss_kib_tree() {  # summed VmRSS of a process and all its descendants
  local pid=$1 total=0 child
  total=$(awk '/^VmRSS:/{print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    total=$((total + $(rss_kib_tree "$child")))
  done
  echo "$total"
}

for run in $(seq 1 "$runs"); do
  scratch="$(mktemp -d)"
  log="$scratch/log"
  start=$(date +%s%N)
  XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
    "$exe" >"$log" 2>&1 &
  pid=$!
  loaded=""
  for _ in $(seq 1 3000); do
    if grep -q 'Page loaded path=/$' "$log"; then loaded=$(date +%s%N); break; fi
    sleep 0.005
  done
  if [ -z "$loaded" ]; then echo "run $run: the page never reported loading" >&2; kill "$pid"; exit 1; fi
  sleep 3  # let the page and WebKit settle
  rss=$(rss_kib_tree "$pid")
  procs=$(( $(cat /proc/"$pid"/task/*/children | wc -w) + 1 ))
  printf 'run %d: page loaded after %d ms; resident memory %.1f MiB over %d processes\n' \
    "$run" $(( (loaded - start) / 1000000 )) "$(echo "$rss / 1024" | bc -l)" "$procs"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$scratch"
done
