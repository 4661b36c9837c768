#!/usr/bin/env bash
# Builds the test programs that need no display with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ (or $BRIMLOW_SANITIZE_BUILD_DIR) and runs
# the unit and integration suites there; then the threaded parts' tests under ThreadSanitizer
# (below). Any sanitizer report ends its test process with a failure, so it fails the run.
# Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
build_dir=${BRIMLOW_SANITIZE_BUILD_DIR:-build-sanitize}
# -O1 with line tables only: all the reports need, at less than half the compile time of
# -O2 -g (the run stays well within the test command's time budget on two cores).
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DBRIMLOW_SANITIZE=ON "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target headless_tests

# Leaks count as reports too; the first report of any kind ends the process.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" -L 'unit|integration'

# ThreadSanitizer, in a build of its own (build-tsan/ or $BRIMLOW_TSAN_BUILD_DIR): the tests
# of the engine and of what runs beside it (the checks side by side, the robots' workers),
# only those, so the stage stays short. A test program joins by its folder or its name, or
# with THREADS in its brimlow_test(...) (tests/CMakeLists.txt); its cases then carry the
# label tsan there. The first race or lock-order report ends the process, so it fails.
tsan_dir=${BRIMLOW_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan_dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DBRIMLOW_TSAN=ON "$@" >/dev/null
cmake --build "$tsan_dir" -j "$(nproc)" --target tsan_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$tsan_dir" --output-on-failure -j "$(nproc)" -L tsan
