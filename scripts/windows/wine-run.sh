#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of the build's own, quietly.
# Usage: wine-run.sh <wine prefix folder> <program.exe> [arguments...]
# CTest uses it as the cross-compiling emulator (the test programs and their discovery).
#
# The time zone is Newfoundland's (a half-hour offset with daylight saving), so the date
# header's zone handling is checked through the system's own rules.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export TZ=${BRIMLOW_WINE_TZ:-America/St_Johns}

# The Wine server and the system programs it starts (services, explorer) outlive this
# program and keep the files they inherit open: started here without our output, so a
# caller that reads the output through a pipe (CTest's test listing) sees it end. Exit
# code 0: this call started the server (2: one was running already).
if wineserver --persistent=30 </dev/null >/dev/null 2>&1; then
  wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
