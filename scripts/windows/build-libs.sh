#!/usr/bin/env bash
# Cross-builds the libraries the Windows program links (OpenSSL, PCRE2, curl, wxWidgets MSW,
# GoogleTest) as static libraries, from Debian's own source packages only.
#
# Everything lives in a cache outside the clone (BRIMLOW_MINGW_CACHE, default
# /var/cache/brimlow-mingw): one folder per library named <name>-<source version>-<hash of
# its build flags and compiler>. A second run finds the folders and builds nothing; a new
# source version or changed flags give a new name and a fresh build.
#
# Usage: build-libs.sh [CMAKE_FILE]
#   Writes the list of install folders to CMAKE_FILE (a CMake script setting
#   BRIMLOW_MINGW_PREFIXES) for the toolchain file, and prints it.
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")" && pwd)
cache=${BRIMLOW_MINGW_CACHE:-/var/cache/brimlow-mingw}
jobs=${BRIMLOW_MINGW_JOBS:-2}
triplet=x86_64-w64-mingw32
cmake_out=${1:-}

mkdir -p "$cache"
# The apt folders and the unpacked sources: one user at a time (short). Each library has a
# lock of its own below, so a run that needs only cached libraries never waits on another
# run's long build of a different one.
exec 9>"$cache/.lock-sources"
flock 9

log() { printf '[build-libs] %s\n' "$*" >&2; }
now() { date +%s; }

# ---- Debian sources, through apt folders of our own ---------------------------------------
apt_dir=$cache/apt
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
)

# The machine's own entries, turned into source entries: same URIs, suites and keys.
write_source_entries() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list.new"
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt_dir/sources.list.new"
  fi
  : >"$apt_dir/sources.list.d/machine.sources.new"
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" >>"$apt_dir/sources.list.d/machine.sources.new"
    printf '\n' >>"$apt_dir/sources.list.d/machine.sources.new"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list.new"
  done
  local changed=0
  cmp -s "$apt_dir/sources.list.new" "$apt_dir/sources.list" 2>/dev/null || changed=1
  cmp -s "$apt_dir/sources.list.d/machine.sources.new" "$apt_dir/sources.list.d/machine.sources" \
    2>/dev/null || changed=1
  mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
  mv "$apt_dir/sources.list.d/machine.sources.new" "$apt_dir/sources.list.d/machine.sources"
  # The lists are fetched once and again only when the entries change or a day has passed,
  # so a cached run stays off the network.
  local stamp=$apt_dir/lists/.updated
  if ((changed)) || [[ ! -f $stamp ]] || [[ -n $(find "$stamp" -mmin +1440) ]]; then
    log "apt-get update (source lists)"
    apt-get "${apt_opts[@]}" update -qq
    rm -f "$apt_dir/lists/.unavailable"
    touch "$stamp"
  fi
}

# Every version of a source package the lists name, newest first.
source_versions() {
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
    versions_newest_first
}
versions_newest_first() {
  local versions=() v i j
  mapfile -t versions
  # dpkg's own ordering (epochs, tildes), a small insertion sort
  for ((i = 1; i < ${#versions[@]}; i++)); do
    v=${versions[i]}
    for ((j = i - 1; j >= 0; j--)); do
      dpkg --compare-versions "${versions[j]}" lt "$v" || break
      versions[j + 1]=${versions[j]}
    done
    versions[j + 1]=$v
  done
  ((${#versions[@]})) && printf '%s\n' "${versions[@]}"
}

# fetch_source <package>: unpacks the newest version that the mirror serves (a security
# update can be listed before its files arrive) and prints "<version> <folder>". Versions
# that failed are remembered until the lists are next refreshed, so a cached run does not
# ask for them again.
fetch_source() {
  local pkg=$1 version dir unavailable=$apt_dir/lists/.unavailable
  touch "$unavailable"
  while read -r version; do
    dir=$cache/src/$pkg-$version
    if [[ -f $dir/.complete ]]; then
      printf '%s %s\n' "$version" "$dir"
      return
    fi
    grep -qxF "$pkg=$version" "$unavailable" && continue
    log "apt-get source $pkg ($version)"
    rm -rf "$dir" "$dir.dl"
    mkdir -p "$dir.dl"
    if (cd "$dir.dl" && apt-get "${apt_opts[@]}" source --download-only -qq "$pkg=$version" >/dev/null 2>&1); then
      dpkg-source --no-check -x "$dir.dl/${pkg}_${version#*:}.dsc" "$dir" >/dev/null
      rm -rf "$dir.dl"
      touch "$dir/.complete"
      printf '%s %s\n' "$version" "$dir"
      return
    fi
    log "$pkg $version: not served, trying an older version"
    rm -rf "$dir.dl"
    printf '%s=%s\n' "$pkg" "$version" >>"$unavailable"
  done < <(source_versions "$pkg")
  log "$pkg: no source version could be fetched"
  return 1
}

compiler_id() { "$triplet-g++-posix" --version | head -n1; }

# key <name> <version> <flags...>: the cache folder name for this build.
key() {
  local name=$1 version=$2
  shift 2
  local hash
  hash=$(printf '%s\n' "$(compiler_id)" "$@" | sha256sum | cut -c1-12)
  printf '%s-%s-%s\n' "$name" "${version//[:~]/_}" "$hash"
}

declare -A prefix_of
declare -A seconds_of

# build <name> <key> <function>: runs the function into a temporary prefix unless the
# folder exists; the folder appears only once the build has finished.
build() {
  local name=$1 key=$2 fn=$3 prefix=$cache/$2
  prefix_of[$name]=$prefix
  # Another run building the same library: wait for it, then take its result.
  exec 8>"$cache/.lock-$key"
  flock 8
  if [[ -f $prefix/.complete ]]; then
    exec 8>&-
    log "$name: cached ($key)"
    seconds_of[$name]=cached
    return
  fi
  log "$name: building ($key)"
  local start work=$cache/build/$key
  start=$(now)
  rm -rf "$work" "$prefix.tmp"
  mkdir -p "$work" "$prefix.tmp"
  # Not inside `||`, so the first failing step of the recipe ends it.
  local rc=0
  set +e
  (set -e; cd "$work"; "$fn" "$prefix.tmp") >"$work.log" 2>&1
  rc=$?
  set -e
  if ((rc)); then
    rm -rf "$prefix.tmp"
    log "$name: FAILED, see $work.log"
    tail -n 40 "$work.log" >&2
    exit 1
  fi
  # Install paths were written for the final folder (wx-config, .pc files, CMake packages).
  grep -rlI --null "$prefix.tmp" "$prefix.tmp" | xargs -0 -r sed -i "s|$prefix.tmp|$prefix|g"
  local link
  while IFS= read -r -d '' link; do
    ln -sfn "$(readlink "$link" | sed "s|$prefix.tmp|$prefix|")" "$link"
  done < <(find "$prefix.tmp" -type l -print0)
  touch "$prefix.tmp/.complete"
  rm -rf "$prefix"
  mv "$prefix.tmp" "$prefix"
  rm -rf "$work"
  exec 8>&-
  seconds_of[$name]="$(($(now) - start)) s"
  log "$name: built in ${seconds_of[$name]}"
}

common_cflags="-O2 -g0"
cross_env=(
  CC="$triplet-gcc-posix" CXX="$triplet-g++-posix" AR="$triplet-gcc-ar-posix"
  RANLIB="$triplet-gcc-ranlib-posix" RC="$triplet-windres" WINDRES="$triplet-windres"
)
cmake_cross=(
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
  -DCMAKE_C_COMPILER="$triplet-gcc-posix" -DCMAKE_CXX_COMPILER="$triplet-g++-posix"
  -DCMAKE_RC_COMPILER="$triplet-windres"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$common_cflags" -DCMAKE_CXX_FLAGS="$common_cflags"
  -DBUILD_SHARED_LIBS=OFF
)

# ---- OpenSSL: libcrypto for the credential, libssl for mail over TLS and for curl ---------
# OpenSSL looks for its configuration file, certificates, engines and modules in folders
# compiled in. Left to --prefix they would be this cache's POSIX path, which Windows takes on
# the current drive (C:\var\cache\...), a folder any user may create and fill. They are fixed
# absolute folders under the Windows folder instead, which only administrators may create,
# and the automatic configuration loading is compiled out (the programs also start OpenSSL
# with OPENSSL_INIT_NO_LOAD_CONFIG, and never ask for the default certificate paths).
openssl_safe_dir=C:/Windows/System32/Brimlow/OpenSSL
openssl_dirs=(OPENSSLDIR="$openssl_safe_dir" ENGINESDIR="$openssl_safe_dir/engines-3"
              MODULESDIR="$openssl_safe_dir/ossl-modules")
openssl_flags=(mingw64 no-shared no-tests no-module no-legacy no-engine no-autoload-config
               "--cross-compile-prefix=$triplet-" "$common_cflags")
build_openssl() {
  local prefix=$1
  # The cross prefix is added to CC by Configure itself. Configure derives the engines and
  # modules folders from --prefix, which also says where the files are installed; the three
  # folders are make variables of the generated Makefile, set on make's command line, where
  # only the compiled-in strings take them (checked below).
  env CC=gcc-posix AR=gcc-ar-posix RANLIB=gcc-ranlib-posix RC=windres \
    perl "$openssl_src/Configure" "${openssl_flags[@]}" --prefix="$prefix" --libdir=lib
  nice -n 19 make -j"$jobs" build_libs "${openssl_dirs[@]}"
  # The library names exactly these folders and no other (a drive-less one is the fault).
  local named
  named=$(grep -aoE '(OPENSSLDIR|ENGINESDIR|MODULESDIR): "[^"]*"' libcrypto.a | sort -u)
  printf '%s\n' "$named" >&2
  [[ $(grep -c "\"$openssl_safe_dir" <<<"$named") == 3 ]] || {
    echo "libcrypto names other folders than $openssl_safe_dir" >&2
    return 1
  }
  make install_dev "${openssl_dirs[@]}"
}

# ---- PCRE2: 8-bit, no JIT (the matcher runs the same on both systems) -------------------
pcre2_flags=(-DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF
             -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
             -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF
             -DPCRE2_SUPPORT_LIBREADLINE=OFF -DPCRE2_STATIC_PIC=OFF)
pcre2_pc_cflags=-DPCRE2_STATIC
build_pcre2() {
  local prefix=$1
  cmake -S "$pcre2_src" -B . "${cmake_cross[@]}" "${pcre2_flags[@]}" -DCMAKE_INSTALL_PREFIX="$prefix"
  nice -n 19 make -j"$jobs"
  make install
  # Without PCRE2_STATIC the Windows header declares every function as a DLL import; the
  # CMake build leaves it out of the pkg-config file, so users would not link.
  sed -i "s/^Cflags: \(.*\)\$/Cflags: \1 $pcre2_pc_cflags/" "$prefix"/lib/pkgconfig/libpcre2-*.pc
}

# ---- curl: HTTP and HTTPS only, over the OpenSSL above ----------------------------------
curl_flags=(-DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DCURL_USE_LIBSSH2=OFF
            -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
            -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_ZLIB=OFF -DENABLE_UNIX_SOCKETS=OFF
            -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
            -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_STATICLIB=ON
            -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF
            -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON)
build_curl() {
  local prefix=$1
  cmake -S "$curl_src" -B . "${cmake_cross[@]}" "${curl_flags[@]}" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$triplet;${prefix_of[openssl]}" \
    -DOPENSSL_ROOT_DIR="${prefix_of[openssl]}" -DOPENSSL_USE_STATIC_LIBS=TRUE \
    -DCMAKE_INSTALL_PREFIX="$prefix"
  nice -n 19 make -j"$jobs"
  make install
}

# ---- wxWidgets: the MSW port, static, with only what the window uses ---------------------
# Debian's source has the bundled zlib, libpng and expat removed: everything needing them
# stays out (PNG images, XML, XRC, ZIP streams, the help and debug-report parts).
wx_flags=(--with-msw --disable-shared --enable-unicode --disable-debug --disable-debug_flag
          --without-zlib --without-libpng --without-libjpeg --without-libtiff --without-expat
          --without-liblzma --without-libcurl --without-opengl --without-sdl
          --with-regex=no --disable-xrc --disable-html --disable-htmlhelp
          --disable-aui --disable-stc --disable-mediactrl --disable-webview --disable-ribbon
          --disable-propgrid --disable-richtext --disable-richtooltip --disable-help
          --disable-mshtmlhelp --disable-zipstream --disable-fs_zip --disable-fs_archive
          --disable-debugreport --disable-sound --disable-svg --disable-webrequest
          --disable-secretstore --disable-tests --enable-precomp-headers
          CXXFLAGS="$common_cflags" CFLAGS="$common_cflags")
build_wx() {
  local prefix=$1
  nice -n 19 "$wx_src/configure" --host="$triplet" --build="$(gcc -dumpmachine)" \
    --prefix="$prefix" "${wx_flags[@]}" "${cross_env[@]}"
  nice -n 19 make -j"$jobs"
  make install
}

# ---- GoogleTest, for the test programs: Debian's libgtest-dev ships its source -----------
gtest_flags=(-Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)
build_gtest() {
  local prefix=$1
  cmake -S /usr/src/googletest -B . "${cmake_cross[@]}" "${gtest_flags[@]}" \
    -DCMAKE_INSTALL_PREFIX="$prefix"
  nice -n 19 make -j"$jobs"
  make install
}

write_source_entries

gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)
read -r openssl_version openssl_src < <(fetch_source openssl)
read -r pcre2_version pcre2_src < <(fetch_source pcre2)
read -r curl_version curl_src < <(fetch_source curl)
if [[ ${BRIMLOW_MINGW_SKIP_WX:-0} != 1 ]]; then
  read -r wx_version wx_src < <(fetch_source wxwidgets3.2)
  [[ -n ${wx_version:-} ]] || { log "no source for wxwidgets3.2"; exit 1; }
fi
for v in openssl_version pcre2_version curl_version gtest_version; do
  [[ -n ${!v:-} ]] || { log "no source for ${v%_version}"; exit 1; }
done
exec 9>&-  # sources are in place: the libraries lock one by one

build openssl "$(key openssl "$openssl_version" "${openssl_flags[@]}" "${openssl_dirs[@]}")" \
  build_openssl

build pcre2 "$(key pcre2 "$pcre2_version" "${pcre2_flags[@]}" "$pcre2_pc_cflags" \
  "${cmake_cross[@]}")" build_pcre2

build curl "$(key curl "$curl_version" "${curl_flags[@]}" "${cmake_cross[@]}" \
  "${prefix_of[openssl]}")" build_curl

build gtest "$(key gtest "$gtest_version" "${gtest_flags[@]}" "${cmake_cross[@]}")" build_gtest

if [[ ${BRIMLOW_MINGW_SKIP_WX:-0} != 1 ]]; then
  build wx "$(key wx "$wx_version" "${wx_flags[@]}")" build_wx
fi

prefixes=""
for name in openssl pcre2 curl gtest wx; do
  [[ -n ${prefix_of[$name]:-} ]] || continue
  prefixes+="${prefixes:+;}${prefix_of[$name]}"
  log "$name: ${seconds_of[$name]} -> ${prefix_of[$name]}"
done
# The licence texts of what the programs link, as Debian ships them with each source.
notices="openssl=$openssl_src/debian/copyright;pcre2=$pcre2_src/debian/copyright"
notices+=";curl=$curl_src/debian/copyright"
[[ -n ${wx_src:-} ]] && notices+=";wxwidgets=$wx_src/debian/copyright"
if [[ -n $cmake_out ]]; then
  mkdir -p "$(dirname "$cmake_out")"
  {
    printf 'set(BRIMLOW_MINGW_PREFIXES "%s" CACHE STRING "Cross-built library folders" FORCE)\n' \
      "$prefixes"
    printf 'set(BRIMLOW_MINGW_NOTICES "%s" CACHE STRING "Licence texts of the libraries" FORCE)\n' \
      "$notices"
  } >"$cmake_out"
fi
printf '%s\n' "$prefixes"
