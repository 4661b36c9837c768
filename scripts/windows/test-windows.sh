#!/usr/bin/env bash
# The Windows stage: cross-builds the libraries (once per machine, cached outside the clone),
# then the engine, the tools and the headless tests with mingw-w64, and runs the tests under
# Wine. Prints how long each step took.
#
# Usage: scripts/windows/test-windows.sh [ctest arguments...]   (default: -L unit)
# Environment: BRIMLOW_WIN_BUILD_DIR (default build-win/), BRIMLOW_MINGW_CACHE (the
# library cache, default /var/cache/brimlow-mingw), BRIMLOW_MINGW_JOBS (default 2).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BRIMLOW_WIN_BUILD_DIR:-$root/build-win}
jobs=${BRIMLOW_MINGW_JOBS:-2}
ctest_args=("$@")
((${#ctest_args[@]})) || ctest_args=(-L unit)

step_start=$(date +%s)
report=()
step_done() {
  local now
  now=$(date +%s)
  report+=("$(printf '%-28s %5d s' "$1" $((now - step_start)))")
  step_start=$now
}

"$root/scripts/windows/install-deps.sh"
step_done "packages"

"$root/scripts/windows/build-libs.sh" "$build/mingw-libs.cmake" >/dev/null
step_done "libraries (cross-built)"

export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-$CMAKE_CXX_COMPILER_LAUNCHER}
wine_prefix=$build/wine-prefix
cmake -S "$root" -B "$build" -C "$build/mingw-libs.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIMLOW_ENGINE_ONLY=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh;$wine_prefix" >/dev/null
nice -n 10 cmake --build "$build" -j"$jobs" --target headless_tests make_credential \
  check_mail_account
step_done "project (cross-built)"

# A prefix of the build's own, made once; a wineserver kept for the run saves its start-up
# in every test.
export WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $wine_prefix/system.reg ]]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait
fi
wineserver --persistent=60
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
step_done "wine prefix"

status=0
ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$jobs" "${ctest_args[@]}" || status=$?
step_done "tests under Wine"

printf '%s\n' "${report[@]}"
exit "$status"
