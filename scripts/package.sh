#!/usr/bin/env bash
# Builds the Debian package brimlow_<version>_<arch>.deb in a build folder of its own
# (build-package/, or $BRIMLOW_PACKAGE_BUILD_DIR), with Debian's hardening flags, and prints
# its path as the last line. Extra arguments go to cmake, e.g. the mail account the package
# is to carry:  scripts/package.sh -DBRIMLOW_SMTP_HOST=smtp.example.org ...
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
build_dir=${BRIMLOW_PACKAGE_BUILD_DIR:-build-package}

# The flags a Debian package is built with; cmake reads CXXFLAGS and LDFLAGS only.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS"

# Only the program and the files around it: the package needs no tests or benchmarks,
# and installing must not build them.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target brimlow brimlow_mail_setup packaging_files

rm -f "$build_dir"/brimlow_*.deb
(cd "$build_dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$build_dir/cpack.log" >&2; exit 1; }
package=("$build_dir"/brimlow_*.deb)
[[ -f "${package[0]}" ]] || { echo "cpack made no brimlow_*.deb in $build_dir" >&2; exit 1; }
echo "$(pwd)/${package[0]}"
