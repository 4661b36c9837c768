#!/usr/bin/env bash
# The Windows stage: cross-builds the libraries (once per machine, cached outside the clone),
# then the engine, the tools and the headless tests with mingw-w64, and runs the tests under
# Wine. Prints how long each step took.
#
# Usage: scripts/windows/test-windows.sh [ctest arguments...]   (default: every test but the
#        Linux window tests, -LE gui)
# Environment: BRIMLOW_WIN_BUILD_DIR (default build-win/), BRIMLOW_MINGW_CACHE (the
# library cache, default /var/cache/brimlow-mingw), BRIMLOW_MINGW_JOBS (default 2).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BRIMLOW_WIN_BUILD_DIR:-$root/build-win}
jobs=${BRIMLOW_MINGW_JOBS:-2}
ctest_args=("$@")
((${#ctest_args[@]})) || ctest_args=(-LE gui)
# Without wxMSW (BRIMLOW_MINGW_SKIP_WX=1) the engine, the tools and their tests only.
engine_only=OFF
[[ ${BRIMLOW_MINGW_SKIP_WX:-0} == 1 ]] && engine_only=ON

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
# New library folders (a new version or new flags): what CMake found in the old ones is
# forgotten, the objects stay.
if ! cmp -s "$build/mingw-libs.cmake" "$build/mingw-libs.configured" 2>/dev/null; then
  rm -f "$build/CMakeCache.txt"
fi
cmake -S "$root" -B "$build" -C "$build/mingw-libs.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIMLOW_ENGINE_ONLY=$engine_only \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh;$wine_prefix" >/dev/null
cp "$build/mingw-libs.cmake" "$build/mingw-libs.configured"
targets=(headless_tests make_credential check_mail_account)
[[ $engine_only == ON ]] || targets+=(brimlow)
nice -n 10 cmake --build "$build" -j"$jobs" --target "${targets[@]}"
step_done "project (cross-built)"

# A prefix of the build's own, made once; a wineserver kept for the run saves its start-up
# in every test.
export WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $wine_prefix/system.reg ]]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait
  # Wine's default dialog fonts have no Chinese: the captions would draw as boxes. A Chinese
  # Windows has its own UI fonts, so this is a setting of the test prefix only.
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ \
      /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
  done
  wineserver --wait
fi
wineserver --persistent=60 </dev/null >/dev/null 2>&1 || true
wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true  # services started before the tests
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
step_done "wine prefix"

status=0
ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$jobs" "${ctest_args[@]}" || status=$?
step_done "tests under Wine"

if [[ $engine_only == OFF ]]; then
  program=$build/app/brimlow.exe
  # Linked statically: only Windows' own DLLs may be imported.
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | sort -u)
  printf 'brimlow.exe imports: %s\n' "$(echo $imports)"
  foreign=$(grep -viE '^(kernel32|user32|gdi32|comdlg32|comctl32|advapi32|shell32|ole32|oleaut32|uuid|winspool\.drv|winmm|ws2_32|crypt32|bcrypt|shlwapi|version|uxtheme|oleacc|imm32|rpcrt4|msvcrt|gdiplus|msimg32|wininet|iphlpapi|secur32|dwmapi|kernelbase|ntdll|api-ms-win-.*)(\.dll)?$' <<<"$imports" || true)
  if [[ -n $foreign ]]; then
    echo "brimlow.exe needs DLLs beyond Windows' own: $foreign" >&2
    status=1
  fi
  "$root/scripts/windows/check-window.sh" "$program" "$wine_prefix" "$build/brimlow-window.png" ||
    status=1
  step_done "program under Wine"
fi

printf '%s\n' "${report[@]}"
exit "$status"
