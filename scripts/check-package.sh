#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it with Debian's own tools:
# lintian, desktop-file-validate, appstreamcli and man. Then unpacks it into a scratch
# folder, checks that every file sits where the desktop looks for it, and starts the
# unpacked program, which must end with 0 on Esc (on a virtual screen without a display).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
build_dir=${BRIMLOW_PACKAGE_BUILD_DIR:-build-package}
export BRIMLOW_PACKAGE_BUILD_DIR=$build_dir GSETTINGS_BACKEND=memory

fail() { echo "check-package: $*" >&2; exit 1; }

package=$(scripts/package.sh | tail -n 1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[[ -n "$version" ]] || fail "no project version in $build_dir/CMakeCache.txt"
expected=brimlow_${version}_$(dpkg --print-architecture).deb
[[ $(basename "$package") == "$expected" ]] || fail "the package is $(basename "$package"), not $expected"

# The control fields: the version from CMake, dependencies computed from the binary plus
# the font, and the fields a package needs.
[[ $(dpkg-deb -f "$package" Version) == "$version" ]] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$package" Depends)
[[ $depends == *fonts-wqy-microhei* ]] || fail "Depends lacks the CJK font: $depends"
[[ $depends == *libwxgtk3.2* ]] || fail "Depends was not computed from the binary: $depends"
for field in Maintainer Section Description; do
  [[ -n $(dpkg-deb -f "$package" "$field") ]] || fail "no $field field"
done

# No errors and no warnings; infos (as "unneeded .comment section") do not fail.
report=$(lintian --fail-on error,warning "$package" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
((${status:-0} == 0)) || fail "lintian found errors or warnings"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch/root"
share=$scratch/root/usr/share

for entry in "$share"/applications/*.desktop; do
  report=$(desktop-file-validate "$entry" 2>&1) || true
  [[ -z "$report" ]] || fail "desktop-file-validate: $report"
done
for metainfo in "$share"/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net --explain "$metainfo" >"$scratch/appstream.txt" 2>&1 ||
    { cat "$scratch/appstream.txt" >&2; fail "appstreamcli validate failed on $metainfo"; }
done
for page in "$share"/man/man1/*.1.gz; do
  report=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || true
  [[ -z "$report" ]] || fail "man --warnings on $(basename "$page"): $report"
done

checker=(/usr/bin/python3 tests/packaging/unpacked_package_check.py --root "$scratch/root"
         --version "$version")
if [[ -z "${DISPLAY:-}" ]]; then
  scripts/virtual-screen.sh "${checker[@]}"
else
  "${checker[@]}"
fi
echo "Package checks passed: $(basename "$package") in $((SECONDS - started)) s"
