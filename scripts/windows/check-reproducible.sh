#!/usr/bin/env bash
# Checks that two builds of one commit give the same Windows files. Clones the commit twice
# into folders of different names and depths (build-reproducible/ of this clone), builds
# each with scripts/windows/build.sh, the second one later, under another umask and time
# zone, and compares byte for byte: every file SHA256SUMS lists (the shipped programs, the
# zip, the installer), SHA256SUMS itself, and the full programs in build-win/ (with their
# debugging data), none of which may name the folder it was built in. On a difference it
# names the file and the first differing bytes, and keeps both clones.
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
# Each clone's own ccache base folder and build folder, not this shell's.
unset CCACHE_BASEDIR BRIMLOW_WIN_BUILD_DIR SOURCE_DATE_EPOCH
for clone in "$first" "$second"; do
  mkdir -p "$(dirname "$clone")"
  git clone -q --no-checkout "$root" "$clone"
  git -C "$clone" -c advice.detachedHead=false checkout -q "$commit"
done

"$first/scripts/windows/build.sh" >"$work/first.log" 2>&1 \
  || { echo "the first build failed, see $work/first.log" >&2; exit 1; }
step_done "first build"
(umask 077; TZ=Asia/Shanghai "$second/scripts/windows/build.sh") >"$work/second.log" 2>&1 \
  || { echo "the second build failed, see $work/second.log" >&2; exit 1; }
step_done "second build"

packages=build-win/packaging/windows
files=("$packages/SHA256SUMS")
while read -r _ name; do
  files+=("$packages/$name")
done <"$first/$packages/SHA256SUMS"
files+=(build-win/app/brimlow.exe $(cd "$first" && ls build-win/tools/*.exe))

status=0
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
    printf '[reproducible] DIFFERENT %s (%s bytes differ; first at offsets: %s)\n' "$file" \
      "$(cmp -l "$first/$file" "$second/$file" 2>/dev/null | wc -l)" \
      "$(cmp -l "$first/$file" "$second/$file" 2>/dev/null | head -5 | awk '{print $1}' | xargs)"
  fi
done
if ((status)); then
  echo "the two builds differ; both clones are kept in $work" >&2
else
  rm -rf "$work"
  echo "[reproducible] two builds of $commit give the same files"
fi
exit "$status"
