#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer into build-fuzz/ (or $BRIMLOW_FUZZ_BUILD_DIR)
# and runs each for SECONDS over a scratch copy of its seed corpus (fuzz/corpus/<target>/),
# with its dictionary (fuzz/dict/<target>.dict) when there is one. The repository is never
# written to. Any crash, sanitizer report, broken property, hang or leak fails the run; the
# input that caused it is kept under <build>/artifacts/.
#   fuzz/run.sh SECONDS [TARGET...]     e.g. fuzz/run.sh 600 smtp_reply
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
build_dir=${BRIMLOW_FUZZ_BUILD_DIR:-build-fuzz}

# -O1 with line tables: fast enough to fuzz, about half the compile time of -O2 -g.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DBRIMLOW_FUZZ=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target fuzz_targets >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$build_dir/artifacts"
mkdir -p "$artifacts"

# One target: its scratch corpus, its log, and a status file with the exit code.
run_target() {
  local target=$1
  local program="$build_dir/fuzz/fuzz_$target"
  local corpus="$scratch/corpus/$target"
  mkdir -p "$corpus"
  cp -r "fuzz/corpus/$target/." "$corpus/"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$artifacts/$target-")
  [[ -f "fuzz/dict/$target.dict" ]] && options+=(-dict="fuzz/dict/$target.dict")
  local code=0
  "$program" "${options[@]}" "$corpus" >"$scratch/$target.log" 2>&1 || code=$?
  echo "$code" >"$scratch/$target.status"
}

# As many targets at once as there are cores.
running=0
for target in "${targets[@]}"; do
  [[ -x "$build_dir/fuzz/fuzz_$target" ]] || { echo "fuzz: no target '$target'" >&2; exit 2; }
  run_target "$target" &
  running=$((running + 1))
  if ((running >= $(nproc))); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=()
total_runs=0
for target in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$scratch/$target.log" | tail -1 | cut -d' ' -f2 || true)
  total_runs=$((total_runs + ${runs:-0}))
  if [[ "$(cat "$scratch/$target.status")" == 0 ]]; then
    printf 'fuzz %-18s ok      %9s runs, coverage %s\n' "$target" "${runs:-?}" "${cov:-?}"
  else
    failed+=("$target")
    printf 'fuzz %-18s FAILED  (exit %s)\n' "$target" "$(cat "$scratch/$target.status")"
    # The report: everything from the first sanitizer, property or libFuzzer finding on.
    sed -n '/^==[0-9]*==\|^property failed\|runtime error\|^SUMMARY\|Test unit written/,$p' \
      "$scratch/$target.log" | head -60
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: FAILED ${#failed[@]} of ${#targets[@]} targets (${failed[*]}), ${seconds} s each;" \
       "inputs in $artifacts/"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed, ${seconds} s each, ${total_runs} runs in all"
