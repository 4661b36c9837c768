#!/usr/bin/env bash
# Builds the Windows program with one command: brimlow.exe and its mail tools, the portable
# zip and the installer, into build-win/ (or $BRIMLOW_WIN_BUILD_DIR).
#
#   scripts/windows/build.sh            the programs, build-win/packaging/windows/
#                                       Brimlow-<version>-win64.zip, ...-win64-setup.exe
#                                       and SHA256SUMS; unsigned
#   scripts/windows/build.sh --tests    also the test programs (test-windows.sh runs them)
#   scripts/windows/build.sh --sign CERT.pfx [--password-file FILE] [--timestamp-url URL]
#                                       also build-win/packaging/windows/signed/: the
#                                       programs, the uninstaller and the installer signed
#                                       with osslsigncode, their SHA256SUMS and the unsigned
#                                       build's (SHA256SUMS-unsigned). The key's password
#                                       is the first line of FILE, or of standard input
#                                       without --password-file; never an argument.
#
# Installs the missing Debian packages, cross-builds the libraries once per machine
# (build-libs.sh, cached outside the clone), renders the program's icon with the Linux
# build's icon renderer, then cross-builds with the mingw-w64 toolchain file. Two builds of
# one commit give the same unsigned files: SOURCE_DATE_EPOCH is the commit's time.
# Environment: BRIMLOW_MINGW_CACHE (the library cache, default /var/cache/brimlow-mingw),
# BRIMLOW_MINGW_JOBS (default: the number of processors), BRIMLOW_MINGW_SKIP_WX=1 (the
# engine, the tools and their tests only: no window, no packages), SOURCE_DATE_EPOCH
# (default: the time of the clone's last commit).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BRIMLOW_WIN_BUILD_DIR:-$root/build-win}
jobs=${BRIMLOW_MINGW_JOBS:-$(nproc)}
usage="usage: scripts/windows/build.sh [--tests] [--sign CERT.pfx [--password-file FILE] [--timestamp-url URL]]"
with_tests=0
certificate=
password_file=
timestamp_url=
while (($#)); do
  case "$1" in
    --tests) with_tests=1 ;;
    --sign|--password-file|--timestamp-url)
      (($# >= 2)) || { echo "$usage" >&2; exit 2; }
      case "$1" in
        --sign) certificate=$2 ;;
        --password-file) password_file=$2 ;;
        --timestamp-url) timestamp_url=$2 ;;
      esac
      shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z $certificate && ( -n $password_file || -n $timestamp_url ) ]]; then
  echo "--password-file and --timestamp-url go with --sign" >&2
  exit 2
fi
engine_only=OFF
[[ ${BRIMLOW_MINGW_SKIP_WX:-0} == 1 ]] && engine_only=ON
if [[ -n $certificate ]]; then
  [[ $engine_only == OFF ]] || { echo "--sign needs the window (BRIMLOW_MINGW_SKIP_WX unset)" >&2; exit 2; }
  [[ -r $certificate ]] || { echo "cannot read the certificate $certificate" >&2; exit 2; }
  certificate=$(realpath "$certificate")
  # The password goes to osslsigncode through a file of our own, readable by us alone and
  # removed at the end, so it never shows in a process list.
  secrets=$(mktemp -d)
  trap 'rm -rf "$secrets"' EXIT
  chmod 700 "$secrets"
  if [[ -n $password_file ]]; then
    [[ -r $password_file ]] || { echo "cannot read the password file $password_file" >&2; exit 2; }
    IFS= read -r password <"$password_file" || true
  else
    [[ -t 0 ]] && printf 'Password of %s: ' "$certificate" >&2
    IFS= read -rs password || true
    [[ -t 0 ]] && echo >&2
  fi
  (umask 077; printf '%s' "$password" >"$secrets/password")
  unset password
fi

source "$root/scripts/windows/steps.sh"

"$root/scripts/windows/install-deps.sh"
step_done "packages"

mkdir -p "$build"
BRIMLOW_MINGW_JOBS=$jobs "$root/scripts/windows/build-libs.sh" "$build/mingw-libs.cmake" >/dev/null
step_done "libraries (cross-built)"

source "$root/scripts/compiler-cache.sh"

icon_option=()
if [[ $engine_only == OFF ]]; then
  # The icon: the window's own drawing, rendered by the Linux build's tool and packed as .ico.
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" --target render_program_icon >/dev/null
  mkdir -p "$build/icon"
  pictures=()
  for size in 16 24 32 48 64 256; do
    pictures+=("$size" "$build/icon/$size.png")
  done
  "$root/build/packaging/render_program_icon" "${pictures[@]}"
  # Replaced only when its bytes change: a new file time would relink brimlow.exe and
  # repack both packages on every run.
  /usr/bin/python3 "$root/packaging/windows/png_to_ico.py" "$build/icon/brimlow.ico.new" \
    "$build"/icon/{16,24,32,48,64,256}.png
  if cmp -s "$build/icon/brimlow.ico.new" "$build/icon/brimlow.ico"; then
    rm "$build/icon/brimlow.ico.new"
  else
    mv "$build/icon/brimlow.ico.new" "$build/icon/brimlow.ico"
  fi
  icon_option=(-DBRIMLOW_WINDOWS_ICON="$build/icon/brimlow.ico")
  step_done "icon"
fi

wine_prefix=$build/wine-prefix
# New library folders (a new version or new flags): what CMake found in the old ones is
# forgotten, the objects stay.
if ! cmp -s "$build/mingw-libs.cmake" "$build/mingw-libs.configured" 2>/dev/null; then
  rm -f "$build/CMakeCache.txt"
fi
# Reproducible: the compilers take their dates from SOURCE_DATE_EPOCH, the packages their
# files' times.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}
cmake -S "$root" -B "$build" -C "$build/mingw-libs.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DBRIMLOW_SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIMLOW_ENGINE_ONLY=$engine_only "${icon_option[@]}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh;$wine_prefix" >/dev/null
cp "$build/mingw-libs.cmake" "$build/mingw-libs.configured"
# ccache leaves the compiler's path maps out of its key: the files that write them are
# hashed instead, so a change of the maps never takes objects made under the old ones.
export CCACHE_EXTRAFILES="$root/cmake/mingw-w64-x86_64.cmake:$root/cmake/relative-file-names.cmake"

targets=(make_credential check_mail_account brimlow_mail_setup)
[[ $engine_only == ON ]] || targets+=(brimlow windows_release)
((with_tests)) && targets+=(headless_tests)
((with_tests)) && [[ $engine_only == OFF ]] && targets+=(window_origin window_text trust_root)
nice -n 10 cmake --build "$build" -j"$jobs" --target "${targets[@]}"
step_done "project (cross-built)"

if [[ -n $certificate ]]; then
  BRIMLOW_SIGN_PFX=$certificate BRIMLOW_SIGN_PASSWORD_FILE=$secrets/password \
    BRIMLOW_SIGN_TIMESTAMP_URL=$timestamp_url cmake --build "$build" --target windows_signed
  step_done "signed"
fi

if [[ $engine_only == OFF ]]; then
  packages=$build/packaging/windows
  printf '[windows] %s\n' "$build/app/brimlow.exe" \
    "$packages/Brimlow-"*-win64.zip "$packages/Brimlow-"*-setup.exe "$packages/SHA256SUMS"
  [[ -z $certificate ]] || printf '[windows] %s\n' "$packages/signed/"*
fi
