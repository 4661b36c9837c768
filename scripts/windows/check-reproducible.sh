#!/usr/bin/env bash
# Checks that the Windows files of one commit do not depend on the compiler cache nor on
# the folder they were built in. Clones the commit twice into folders of different names,
# lengths and depths (build-reproducible/ of this clone) and builds each with
# scripts/windows/build.sh: the first through ccache as usual, the second later as a plain
# compile (CCACHE_DISABLE=1), under another umask and time zone, as anyone rebuilds who has
# no cache. Prints how many Windows objects each build compiled and how many ccache gave
# from its cache, then compares byte for byte: every file SHA256SUMS lists (the shipped
# programs, the zip, the installer), SHA256SUMS itself, and the full programs in build-win/
# (with their debugging data), none of which may name the folder it was built in. On a
# difference it names the file, both sizes and the first differing bytes, and keeps both
# clones. With BRIMLOW_MINGW_SKIP_WX=1 (no window, no packages) it compares the tools.
#
# Usage: scripts/windows/check-reproducible.sh [COMMIT]   (default HEAD; uncommitted
#        changes are not part of a commit and so not of the check)
# Environment: as scripts/windows/build.sh. The libraries come from the machine's cache, so
# both builds link the same library files.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")
work=$root/build-reproducible
source "$root/scripts/windows/steps.sh"

rm -rf "$work"
first=$work/first
second=$work/the-second-clone/of/brimlow
# Each clone's own ccache base folder and build folder, not this shell's; ccache as the
# check says, whatever this shell has.
unset CCACHE_BASEDIR BRIMLOW_WIN_BUILD_DIR SOURCE_DATE_EPOCH CCACHE_DISABLE CCACHE_RECACHE \
  CCACHE_READONLY CCACHE_STATSLOG
for clone in "$first" "$second"; do
  mkdir -p "$(dirname "$clone")"
  git clone -q --no-checkout "$root" "$clone"
  git -C "$clone" -c advice.detachedHead=false checkout -q "$commit"
  # The Linux icon renderer both builds run comes from the cache beforehand: it draws
  # pixels, no path of its own goes into the packages, and compiling it anew would only
  # add minutes. The builds then find it made.
  [[ ${BRIMLOW_MINGW_SKIP_WX:-0} == 1 ]] && continue
  "$clone/scripts/build.sh" --target render_program_icon >"$work/renderer.log" 2>&1 \
    || { echo "the icon renderer failed to build in $clone, see $work/renderer.log" >&2; exit 1; }
done
step_done "clones"

# What a build compiled: its Windows objects, and from ccache's record of that build alone
# (CCACHE_STATSLOG) how many it gave from its cache and how many it had the compiler make.
# Sets `cache_calls` to the number ccache saw.
count_compiles() {  # NAME CLONE STATS_LOG
  local objects hits misses
  objects=$(find "$2/build-win" -name '*.obj' -type f | wc -l)
  cache_calls=0 hits=0 misses=0
  if [[ -f $3 ]]; then
    cache_calls=$(grep -c '^# ' "$3" || true)
    hits=$(grep -cxE '(direct|preprocessed)_cache_hit' "$3" || true)
    misses=$(grep -cx cache_miss "$3" || true)
  fi
  if ((cache_calls)); then
    printf '[reproducible] %s: %d Windows objects; ccache gave %d from its cache, the compiler made %d\n' \
      "$1" "$objects" "$hits" "$misses"
  else
    printf '[reproducible] %s: %d Windows objects, all made by the compiler; ccache not used\n' \
      "$1" "$objects"
  fi
}

CCACHE_STATSLOG=$work/first.ccache "$first/scripts/windows/build.sh" >"$work/first.log" 2>&1 \
  || { echo "the first build failed, see $work/first.log" >&2; exit 1; }
step_done "first build (ccache)"
(umask 077; export TZ=Asia/Shanghai CCACHE_DISABLE=1 CCACHE_STATSLOG=$work/second.ccache
 "$second/scripts/windows/build.sh") >"$work/second.log" 2>&1 \
  || { echo "the second build failed, see $work/second.log" >&2; exit 1; }
step_done "second build (plain)"

status=0
count_compiles "first build (ccache)" "$first" "$work/first.ccache"
count_compiles "second build (plain)" "$second" "$work/second.ccache"
if ((cache_calls)); then
  status=1
  echo "[reproducible] ccache took part in the plain build ($cache_calls calls)"
fi

packages=build-win/packaging/windows
files=()
if [[ ${BRIMLOW_MINGW_SKIP_WX:-0} != 1 ]]; then
  files+=("$packages/SHA256SUMS")
  while read -r _ name; do
    files+=("$packages/$name")
  done <"$first/$packages/SHA256SUMS"
fi
files+=(build-win/app/brimlow.exe $(cd "$first" && ls build-win/tools/*.exe))

for file in "${files[@]}"; do
  [[ -f $first/$file ]] || continue
  # No file may name the folder it was built in (the zip and installer are compressed, but
  # their programs are checked here one by one).
  if grep -qaF "$work" "$first/$file" "$second/$file"; then
    status=1
    printf '[reproducible] BUILD PATH %s names %s\n' "$file" "$work"
  fi
  if cmp -s "$first/$file" "$second/$file"; then
    printf '[reproducible] same      %s  %s\n' "$(sha256sum <"$first/$file" | cut -c1-16)" "$file"
  else
    status=1
    printf '[reproducible] DIFFERENT %s (%s and %s bytes long, %s bytes differ; first at offsets: %s)\n' \
      "$file" "$(stat -c %s "$first/$file")" "$(stat -c %s "$second/$file")" \
      "$(cmp -l "$first/$file" "$second/$file" 2>/dev/null | wc -l)" \
      "$(cmp -l "$first/$file" "$second/$file" 2>/dev/null | head -5 | awk '{print $1}' | xargs)"
  fi
done
if ((status)); then
  echo "the builds with and without ccache differ; both clones are kept in $work" >&2
else
  rm -rf "$work"
  echo "[reproducible] $commit gives the same files with and without ccache, from either folder"
fi
exit "$status"
