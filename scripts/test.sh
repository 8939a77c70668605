#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test through CTest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

# The fuzz targets build with clang in a directory of their own and run for a
# few seconds each (environment TAVOLEN_FUZZ_SECONDS, default 5).
fuzz_build="${TAVOLEN_FUZZ_BUILD_DIR:-build/fuzz}"
cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVOLEN_FUZZ=ON -DTAVOLEN_FUZZ_SECONDS="${TAVOLEN_FUZZ_SECONDS:-5}" \
  -DTAVOLEN_BUILD_APP=OFF -DTAVOLEN_BUILD_WEB=OFF -DTAVOLEN_BUILD_TESTS=OFF -DTAVOLEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$fuzz_build" --parallel "$(nproc)" --target tavolen_fuzzers
ctest --test-dir "$fuzz_build/fuzz" --output-on-failure --parallel "$(nproc)"

# The core and the shell compile with clang's thread-safety analysis, every
# finding an error (compiled only: the tests run in the builds below).
safety_build="${TAVOLEN_THREAD_SAFETY_BUILD_DIR:-build/thread-safety}"
cmake -S . -B "$safety_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVOLEN_THREAD_SAFETY=ON \
  -DTAVOLEN_BUILD_WEB=OFF -DTAVOLEN_BUILD_TESTS=OFF -DTAVOLEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$safety_build" --parallel "$(nproc)"

# The core's tests and the driver's session tests under ThreadSanitizer; the
# first race it reports fails the test. Only a third-party library built
# without it is suppressed, by name (tests/support/tsan-third-party.supp).
tsan_build="${TAVOLEN_TSAN_BUILD_DIR:-build/tsan}"
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVOLEN_TSAN=ON \
  -DTAVOLEN_BUILD_WEB=OFF -DTAVOLEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$tsan_build" --parallel "$(nproc)" --target tavolen_tsan_tests
tsan_options="suppressions=$PWD/tests/support/tsan-third-party.supp:halt_on_error=1:second_deadlock_stack=1"
TSAN_OPTIONS="$tsan_options${TSAN_OPTIONS:+:$TSAN_OPTIONS}" ctest --test-dir "$tsan_build" --output-on-failure --parallel "$(nproc)"

# WebKitGTK's JavaScriptCore trips UBSan's vptr check in our sanitized inline
# code; that check is suppressed for those two libraries only.
export UBSAN_OPTIONS="suppressions=$PWD/tests/support/ubsan-webkit.supp:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

build="${TAVOLEN_TEST_BUILD_DIR:-build/test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVOLEN_SANITIZE=ON
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
