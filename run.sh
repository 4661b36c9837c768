#!/usr/bin/env bash
# Installs what is missing, builds the program (not the test suites) and starts it (under
# Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh --target brimlow
program=build/app/brimlow
if [[ -z "${DISPLAY:-}" ]]; then
  echo "No DISPLAY: starting Brimlow on a virtual screen (Xvfb)."
  export GSETTINGS_BACKEND=memory
  exec scripts/virtual-screen.sh "$program"
fi
exec "$program"
