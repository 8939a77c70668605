#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test through CTest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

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
cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVOLEN_FUZZ=ON -DTAVOLEN_FUZZ_SECONDS="${TAVOLEN_FUZZ_SECONDS:-5}" \
  -DTAVOLEN_BUILD_APP=OFF -DTAVOLEN_BUILD_WEB=OFF -DTAVOLEN_BUILD_TESTS=OFF -DTAVOLEN_BUILD_BENCH=OFF >/dev/null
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
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVOLEN_TSAN=ON -DTAVOLEN_THREAD_SAFETY=ON \
  -DTAVOLEN_BUILD_WEB=OFF >/dev/null
cmake --build "$tsan_build" --parallel "$(nproc)"
stage "ThreadSanitizer tests"
tsan_options="suppressions=$PWD/tests/support/tsan-third-party.supp:halt_on_error=1:second_deadlock_stack=1"
TSAN_OPTIONS="$tsan_options${TSAN_OPTIONS:+:$TSAN_OPTIONS}" ctest --test-dir "$tsan_build" --output-on-failure --parallel "$(nproc)"

# AddressSanitizer's quarantine keeps freed memory unreusable to catch a use
# after free; its default 256 MiB makes every allocation of OpenSSL's key
# derivation (hundreds of thousands in each unlock) land on fresh pages, which
# takes an unlock from about a second to half a minute on a busy machine. 32 MiB
# still holds everything freed in the last many thousand allocations.
export ASAN_OPTIONS="quarantine_size_mb=32${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# WebKitGTK's JavaScriptCore trips UBSan's vptr check in our sanitized inline
# code; that check is suppressed for those two libraries only.
export UBSAN_OPTIONS="suppressions=$PWD/tests/support/ubsan-webkit.supp:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# The benchmarks are compiled by the clang build above and never run here.
build="${TAVOLEN_TEST_BUILD_DIR:-build/test}"
stage "sanitized build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVOLEN_SANITIZE=ON -DTAVOLEN_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"
stage "tests"
# About half of the suite's time is waiting (a browser drawing, a fake bank
# answering, a key derivation on another core), so two tests more than there
# are cores keep the cores busy; no test depends on having a core to itself.
ctest --test-dir "$build" --output-on-failure --parallel "$(( $(nproc) + 2 ))" "$@"
