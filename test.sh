#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with CTest.
# Extra arguments go to the first CTest run only, e.g. ./test.sh -L unit  or  ./test.sh -R TextFind
# (with extra arguments the later stages are skipped).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
export GSETTINGS_BACKEND=memory

run_with_display() {
  if [[ -z "${DISPLAY:-}" ]]; then
    # The window tests need a display; one virtual screen serves the whole run.
    scripts/virtual-screen.sh "$@"
  else
    "$@"
  fi
}

run_with_display ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
(($# == 0)) || exit 0

# Later stages, each a script of its own, run after the main suite.
scripts/check-package.sh   # build the .deb, check it with lintian and the desktop tools
# The unit and integration suites again under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/); the window tests run in the normal build only.
scripts/sanitize-tests.sh
# Every fuzz target briefly over its seed corpus (build-fuzz/); longer runs are by hand.
fuzz/run.sh 20
# The Windows program: cross-built with mingw-w64 (the libraries once per machine, cached in
# /var/cache/brimlow-mingw), its suites, the program end to end and its installer under Wine.
scripts/windows/test-windows.sh
# Two clean clones of HEAD must build the same Windows files; about two minutes, since the
# stage above has filled the caches both builds draw on.
[[ ${BRIMLOW_MINGW_SKIP_WX:-0} == 1 ]] || scripts/windows/check-reproducible.sh
