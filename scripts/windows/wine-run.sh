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
exec wine "$@"
