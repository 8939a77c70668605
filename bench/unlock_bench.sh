#!/usr/bin/env bash
# Unlock benchmark: builds unlock_bench and the test driver in a release
# build, then runs it on a private session bus with a real Secret Service.
# Prints the machine's load first; the benchmark prints its figures and the
# target check.
#   bench/unlock_bench.sh [runs]      (build dir: $TAVOLEN_BENCH_BUILD_DIR, default build/bench)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVOLEN_BENCH_BUILD_DIR:-$here/build/bench}"
(cd "$here" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" --target unlock_bench
uptime
exec "$here/tests/support/with-session-bus.sh" "$build/bench/unlock_bench" "$@"
