#!/usr/bin/env bash
# Builds the Windows program with one command: brimlow.exe and its mail tools, the portable
# zip and the installer, into build-win/ (or $BRIMLOW_WIN_BUILD_DIR).
#
#   scripts/windows/build.sh            the programs, build-win/packaging/windows/
#                                       Brimlow-<version>-win64.zip and ...-win64-setup.exe
#   scripts/windows/build.sh --tests    also the test programs (test-windows.sh runs them)
#
# Installs the missing Debian packages, cross-builds the libraries once per machine
# (build-libs.sh, cached outside the clone), renders the program's icon with the Linux
# build's icon renderer, then cross-builds with the mingw-w64 toolchain file.
# Environment: BRIMLOW_MINGW_CACHE (the library cache, default /var/cache/brimlow-mingw),
# BRIMLOW_MINGW_JOBS (default: the number of processors), BRIMLOW_MINGW_SKIP_WX=1 (the
# engine, the tools and their tests only: no window, no packages).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BRIMLOW_WIN_BUILD_DIR:-$root/build-win}
jobs=${BRIMLOW_MINGW_JOBS:-$(nproc)}
with_tests=0
case "${1:-}" in
  --tests) with_tests=1 ;;
  "") ;;
  *) echo "usage: scripts/windows/build.sh [--tests]" >&2; exit 2 ;;
esac
engine_only=OFF
[[ ${BRIMLOW_MINGW_SKIP_WX:-0} == 1 ]] && engine_only=ON

source "$root/scripts/windows/steps.sh"

"$root/scripts/windows/install-deps.sh"
step_done "packages"

mkdir -p "$build"
BRIMLOW_MINGW_JOBS=$jobs "$root/scripts/windows/build-libs.sh" "$build/mingw-libs.cmake" >/dev/null
step_done "libraries (cross-built)"

source "$root/scripts/compiler-cache.sh"

icon_option=()
if [[ $engine_only == OFF ]]; then
  # The icon: the window's own drawing, rendered by the Linux build's tool and packed as .ico.
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" --target render_program_icon >/dev/null
  mkdir -p "$build/icon"
  pictures=()
  for size in 16 24 32 48 64 256; do
    pictures+=("$size" "$build/icon/$size.png")
  done
  "$root/build/packaging/render_program_icon" "${pictures[@]}"
  /usr/bin/python3 "$root/packaging/windows/png_to_ico.py" "$build/icon/brimlow.ico" \
    "$build"/icon/{16,24,32,48,64,256}.png
  icon_option=(-DBRIMLOW_WINDOWS_ICON="$build/icon/brimlow.ico")
  step_done "icon"
fi

wine_prefix=$build/wine-prefix
# New library folders (a new version or new flags): what CMake found in the old ones is
# forgotten, the objects stay.
if ! cmp -s "$build/mingw-libs.cmake" "$build/mingw-libs.configured" 2>/dev/null; then
  rm -f "$build/CMakeCache.txt"
fi
cmake -S "$root" -B "$build" -C "$build/mingw-libs.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIMLOW_ENGINE_ONLY=$engine_only "${icon_option[@]}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh;$wine_prefix" >/dev/null
cp "$build/mingw-libs.cmake" "$build/mingw-libs.configured"

targets=(make_credential check_mail_account brimlow_mail_setup)
[[ $engine_only == ON ]] || targets+=(brimlow windows_zip windows_installer)
((with_tests)) && targets+=(headless_tests)
((with_tests)) && [[ $engine_only == OFF ]] && targets+=(window_origin window_text trust_root)
nice -n 10 cmake --build "$build" -j"$jobs" --target "${targets[@]}"
step_done "project (cross-built)"

if [[ $engine_only == OFF ]]; then
  printf '[windows] %s\n' "$build/app/brimlow.exe" \
    "$build/packaging/windows/Brimlow-"*-win64.zip "$build/packaging/windows/Brimlow-"*-setup.exe
fi
