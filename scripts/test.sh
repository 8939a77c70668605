#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test through CTest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

# The three builds below carry line tables only (-g1, set by their presets):
# a sanitizer's report still names each frame's file and line, and the builds
# compile and link about a tenth faster, which counts on a two-core machine.
# Configure with -DCMAKE_CXX_FLAGS_DEBUG=-g to debug with local variables.

# Each stage prints its name and, at the end, how long it took, so a slow CI
# run shows where its time went.
stage_name="" stage_start=$SECONDS
stage() {
  if [ -n "$stage_name" ]; then echo "test.sh: $stage_name took $((SECONDS - stage_start)) s"; fi
  stage_name="$1" stage_start=$SECONDS
  if [ -n "$1" ]; then echo "test.sh: $1"; fi
}
trap 'stage ""' EXIT

# The fuzz targets build with clang in a directory of their own and run for a
# few seconds each (environment TAVOLEN_FUZZ_SECONDS, default 5).
fuzz_build="${TAVOLEN_FUZZ_BUILD_DIR:-build/fuzz}"
stage "fuzz build and runs"
cmake --preset fuzz -B "$fuzz_build" -DTAVOLEN_FUZZ_SECONDS="${TAVOLEN_FUZZ_SECONDS:-5}" >/dev/null
cmake --build "$fuzz_build" --parallel "$(nproc)" --target tavolen_fuzzers
ctest --test-dir "$fuzz_build/fuzz" --output-on-failure --parallel "$(nproc)"

# One clang build does two jobs: the core, the shell and the benchmarks compile
# with clang's thread-safety analysis, every finding an error, and the core's
# tests and the driver's session tests run under ThreadSanitizer; the first race
# it reports fails the test. Only a third-party library built without it is
# suppressed, by name (tests/support/tsan-third-party.supp).
tsan_build="${TAVOLEN_TSAN_BUILD_DIR:-build/tsan}"
stage "thread-safety and ThreadSanitizer build"
# A directory configured for gcc before this build moved to clang starts afresh.
if [ -f "$tsan_build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$tsan_build/CMakeCache.txt"; then
  rm -rf "$tsan_build"
fi
cmake --preset tsan -B "$tsan_build" >/dev/null
cmake --build "$tsan_build" --parallel "$(nproc)"
stage "ThreadSanitizer tests"
# The preset's TSAN_OPTIONS name the suppressions and stop at the first race.
ctest --preset tsan --test-dir "$tsan_build" --parallel "$(nproc)"

# The benchmarks are compiled by the clang build above and never run here.
build="${TAVOLEN_TEST_BUILD_DIR:-build/test}"
stage "sanitized build"
cmake --preset test -B "$build"
cmake --build "$build" --parallel "$(nproc)"
stage "tests"
# About half of the suite's time is waiting (a browser drawing, a fake bank
# answering, a key derivation on another core), so two tests more than there
# are cores keep the cores busy; no test depends on having a core to itself.
#
# The test preset sets the sanitizers' options:
# - AddressSanitizer's quarantine keeps freed memory unreusable to catch a use
#   after free; its default 256 MiB makes every allocation of OpenSSL's key
#   derivation (hundreds of thousands in each unlock) land on fresh pages, which
#   takes an unlock from about a second to half a minute on a busy machine.
#   32 MiB still holds everything freed in the last many thousand allocations.
# - WebKitGTK's JavaScriptCore trips UBSan's vptr check in our sanitized inline
#   code; that check is suppressed for those two libraries only.
ctest --preset test --test-dir "$build" --parallel "$(( $(nproc) + 2 ))" "$@"
