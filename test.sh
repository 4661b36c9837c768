#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with CTest.
# Extra arguments go to the first CTest run only, e.g. ./test.sh -L unit  or  ./test.sh -R TextFind
# (with extra arguments the later stages are skipped).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

# The Windows libraries take a quarter of an hour to cross-build on a machine that has not
# cached them yet. Started now at the lowest priority, their build uses what the Linux stages
# leave idle (test runs wait on timers and peers much of the time); the Windows stage takes
# what is finished and waits for the rest, each library having a lock of its own. On a
# machine with the cache this ends within seconds. It runs in a session of its own, so that
# it can be ended as a whole; where the kernel shares the processor between sessions
# (autogroup), that session is given the lowest priority too, or it would take half.
libs_pid=
if (($# == 0)); then
  scripts/windows/install-deps.sh
  mkdir -p build-win
  setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true
                  exec nice -n 19 scripts/windows/build-libs.sh' \
    >build-win/libraries-early.log 2>&1 </dev/null &
  libs_pid=$!
  trap '[[ -z $libs_pid ]] || kill -- -"$libs_pid" 2>/dev/null || true' EXIT
fi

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
if ! wait "$libs_pid"; then
  echo "The early build of the Windows libraries failed (build-win/libraries-early.log);" \
    "the Windows stage builds them again." >&2
fi
libs_pid=
scripts/windows/test-windows.sh
# Two clean clones of HEAD must build the same Windows files; about two minutes, since the
# stage above has filled the caches both builds draw on.
[[ ${BRIMLOW_MINGW_SKIP_WX:-0} == 1 ]] || scripts/windows/check-reproducible.sh
