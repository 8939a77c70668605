#!/usr/bin/env bash
# sync_all benchmark: builds sync_all_bench and the test driver in a release
# build, then runs it on a private session bus with a real Secret Service.
# Prints the machine's load first; the benchmark prints its figures.
#   bench/sync_all_bench.sh [runs]      (build dir: $TAVOLEN_BENCH_BUILD_DIR, default build/bench)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVOLEN_BENCH_BUILD_DIR:-$here/build/bench}"
(cd "$here" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" --parallel 3 --target sync_all_bench tavolen-driver
uptime
exec "$here/tests/support/with-session-bus.sh" "$build/bench/sync_all_bench" "$@"
