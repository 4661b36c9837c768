#!/usr/bin/env bash
# Configures and builds into build/ (or $BRIMLOW_BUILD_DIR): everything, or with
# `--target NAME` (repeatable) only those targets and what they need. Other arguments go to
# cmake's configure step, e.g. scripts/build.sh --target brimlow -DBRIMLOW_SMTP_PORT=2525
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
build_dir=${BRIMLOW_BUILD_DIR:-build}
targets=()
configure=()
while (($#)); do
  if [[ $1 == --target ]]; then
    (($# >= 2)) || { echo "build.sh: --target needs a name" >&2; exit 2; }
    targets+=(--target "$2")
    shift 2
  else
    configure+=("$1")
    shift
  fi
done
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
