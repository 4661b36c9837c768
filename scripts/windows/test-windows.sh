#!/usr/bin/env bash
# The Windows stage: builds the Windows program, its packages and its tests
# (scripts/windows/build.sh --tests), then runs under Wine the unit and integration suites,
# the program end to end (its window, a GBK list written back, an alert at a local relay),
# the installer and the signed build; and checks that brimlow.exe needs no DLL beyond
# Windows' own. Prints how long each step took.
#
# Usage: scripts/windows/test-windows.sh [ctest arguments...]   (default: every test but the
#        Linux window tests, -LE gui)
# Environment: as scripts/windows/build.sh. Without a display it opens a virtual screen.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ -z ${DISPLAY:-} ]]; then
  exec "$root/scripts/virtual-screen.sh" "$0" "$@"
fi
build=${BRIMLOW_WIN_BUILD_DIR:-$root/build-win}
jobs=${BRIMLOW_MINGW_JOBS:-$(nproc)}
ctest_args=("$@")
((${#ctest_args[@]})) || ctest_args=(-LE gui)
engine_only=OFF
[[ ${BRIMLOW_MINGW_SKIP_WX:-0} == 1 ]] && engine_only=ON

"$root/scripts/windows/build.sh" --tests

source "$root/scripts/windows/steps.sh"

status=0
if [[ $engine_only == OFF ]]; then
  program=$build/app/brimlow.exe
  # Linked statically: only Windows' own DLLs may be imported.
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | sort -u)
  printf '[windows] brimlow.exe imports: %s\n' "$(echo $imports)"
  foreign=$(grep -viE '^(kernel32|user32|gdi32|comdlg32|comctl32|advapi32|shell32|ole32|oleaut32|uuid|winspool\.drv|winmm|ws2_32|crypt32|bcrypt|shlwapi|version|uxtheme|oleacc|imm32|rpcrt4|msvcrt|gdiplus|msimg32|wininet|iphlpapi|secur32|dwmapi|kernelbase|ntdll|api-ms-win-.*)(\.dll)?$' <<<"$imports" || true)
  if [[ -n $foreign ]]; then
    echo "brimlow.exe needs DLLs beyond Windows' own: $foreign" >&2
    status=1
  fi
fi

# A prefix of the build's own, made once; a wineserver kept for the run saves its start-up
# in every test.
wine_prefix=$build/wine-prefix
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

# A test that fails is run once more: Wine's own loader now and then stops a program that
# has finished with "Inconsistency detected by ld.so: dl-fini.c" (a Wine fault, seen after
# a passing test's last line). A fault of ours fails both times.
ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$jobs" --repeat until-pass:2 \
  "${ctest_args[@]}" || status=$?
step_done "tests under Wine"
exit "$status"
