#!/usr/bin/env bash
# Builds the Windows build's third-party libraries as static mingw-w64 libraries from
# Debian's own source packages (`apt-get source`), into one prefix:
#   <prefix>/include, <prefix>/lib (and lib/pkgconfig), <prefix>/stamps/<library>
# bzip2, liblzma (xz-utils), libzstd, brotli, libcurl (Schannel, zlib, brotli,
# zstd) and ICU's common library with the small part of its data that the program uses.
# zlib is mingw-w64's own (libz-mingw-w64-dev). A library whose stamp names the current
# source version and build recipe is skipped, so a rerun costs seconds.
#   scripts/windows-deps.sh <prefix>
# Sources and build folders live in <prefix>-src, beside the prefix; each library's folder
# is removed once the library is installed. Needs the packages of scripts/setup.sh.
set -euo pipefail
shopt -s inherit_errexit

if (($# != 1)); then
  echo "usage: $0 <prefix>" >&2
  exit 2
fi
mkdir -p "$1"
prefix="$(cd "$1" && pwd)"
work="$prefix-src"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/stamps" "$work"

# One build at a time per prefix: build folders may share a prefix.
exec 9>"$prefix/.lock"
flock 9

triple=x86_64-w64-mingw32
export CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib
unset LDFLAGS LIBS CPP CXXCPP PKG_CONFIG_PATH
export CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00"
njobs="$(nproc)"
started=$SECONDS

log() { echo "windows-deps: $*"; }

# Runs a build step with its output in a log file, shown only when the step fails.
quiet() {
  local logfile="$work/$1.log"
  shift
  if ! "$@" >>"$logfile" 2>&1; then
    echo "windows-deps: failed: $*" >&2
    tail -n 40 "$logfile" >&2
    echo "windows-deps: whole log: $logfile" >&2
    return 1
  fi
}

# The newest version of each source package that the archive serves, as "<package>
# <version> <suite>" lines, from one apt-cache run. The security suite serves no sources, so
# this is the main suites' version even where a security update of the binaries is newer.
source_versions() {
  apt-cache madison "$@" | awk -F'|' '
    $3 ~ / Sources *$/ {
      pkg = $1; gsub(/ /, "", pkg); gsub(/ /, "", $2)
      split($3, where, " "); split(where[2], suite, "/")
      if (!seen[pkg]++) print pkg, $2, suite[1]
    }'
}

# Fetches and unpacks a source package into $work/<package>; prints its folder.
fetch_source() {
  local pkg="$1" version="$2" suite="$3"
  local dir="$work/$pkg" dl="$work/download-$pkg"
  rm -rf "$dir" "$dl"
  mkdir -p "$dl"
  # By suite, not by version: for a name that is also a binary package, apt looks a given
  # version up among the binary's versions, where only the security one may be.
  (cd "$dl" && quiet "$pkg" apt-get source --download-only -q "$pkg/$suite")
  local dsc="$dl/${pkg}_${version#*:}.dsc"
  if [[ ! -f "$dsc" ]]; then
    echo "windows-deps: apt-get source $pkg/$suite gave no $(basename "$dsc")" >&2
    return 1
  fi
  quiet "$pkg" dpkg-source -x "$dsc" "$dir"
  # dpkg-source leaves the upstream tarball beside the folder.
  rm -rf "$dl" "$work/${pkg}_"*
  echo "$dir"
}

# build_<lib> <source folder>: builds and installs one library into $prefix.

build_bzip2() {
  local src="$1"
  local objs=()
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    $CC $CFLAGS -D_FILE_OFFSET_BITS=64 -c "$src/$f.c" -o "$src/$f.o"
    objs+=("$src/$f.o")
  done
  rm -f "$prefix/lib/libbz2.a"
  $AR rcs "$prefix/lib/libbz2.a" "${objs[@]}"
  cp "$src/bzlib.h" "$prefix/include/"
}

build_xz_utils() {
  local src="$1"
  # liblzma alone, with Windows' own threads.
  (cd "$src" && quiet xz-utils ./configure --host=$triple --prefix="$prefix" \
    --disable-shared --enable-static --enable-threads=vista \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
    --disable-scripts --disable-doc --disable-nls --disable-dependency-tracking)
  quiet xz-utils make -C "$src/src/liblzma" -j"$njobs"
  quiet xz-utils make -C "$src/src/liblzma" install
}

build_libzstd() {
  local src="$1"
  # The library alone, single-threaded as upstream's static default.
  quiet libzstd make -C "$src/lib" -j"$njobs" libzstd.a CC="$CC" AR="$AR"
  cp "$src/lib/libzstd.a" "$prefix/lib/"
  cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$prefix/include/"
  write_pc libzstd "zstd" "-lzstd"
}

build_brotli() {
  local src="$1"
  # libcurl decodes; the encoder is for the tests' servers.
  local part
  for part in common dec enc; do
    printf '%s\n' "$src"/c/$part/*.c |
      xargs -P "$njobs" -I{} sh -c '$CC $CFLAGS -I"$1/c/include" -c "$2" -o "${2%.c}.o"' sh "$src" {}
    rm -f "$prefix/lib/libbrotli$part.a"
    $AR rcs "$prefix/lib/libbrotli$part.a" "$src"/c/$part/*.o
  done
  mkdir -p "$prefix/include/brotli"
  cp "$src"/c/include/brotli/*.h "$prefix/include/brotli/"
  write_pc libbrotlicommon "brotli common dictionary" "-lbrotlicommon"
  # Static only, so the common part is listed with the decoder for libcurl's configure.
  write_pc libbrotlidec "brotli decoder" "-lbrotlidec -lbrotlicommon"
  write_pc libbrotlienc "brotli encoder" "-lbrotlienc -lbrotlicommon"
}

build_curl() {
  local src="$1"
  # HTTP and HTTPS (with proxies) through Schannel; no curl tool, manual or other protocols.
  (cd "$src" && quiet curl ./configure --host=$triple --prefix="$prefix" \
    --disable-shared --enable-static --disable-dependency-tracking \
    --with-schannel --without-openssl --without-ca-bundle --without-ca-path \
    --with-zlib --with-brotli="$prefix" --with-zstd="$prefix" \
    --without-libpsl --without-nghttp2 --without-libidn2 --without-librtmp --without-libssh2 \
    --disable-ldap --disable-ldaps --disable-ftp --disable-file --disable-dict --disable-gopher \
    --disable-imap --disable-pop3 --disable-rtsp --disable-smtp --disable-telnet --disable-tftp \
    --disable-mqtt --disable-smb --disable-manual --disable-curldebug)
  local config="$src/lib/curl_config.h" want
  for want in USE_SCHANNEL HAVE_LIBZ HAVE_BROTLI HAVE_ZSTD; do
    if ! grep -q "^#define $want 1" "$config"; then
      echo "windows-deps: curl's configure left out $want" >&2
      return 1
    fi
  done
  quiet curl make -C "$src/lib" -j"$njobs"
  quiet curl make -C "$src/lib" install
  quiet curl make -C "$src/include" install
  quiet curl make -C "$src" install-pkgconfigDATA
}

build_icu() {
  local src="$1/source"
  local major
  major="$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\).*/\1/p' "$src/common/unicode/uvernum.h")"
  # ICU's cross build asks for a native ICU's build folder, for the tools that make its
  # data. Only the common library is built here, and the data comes from the prebuilt
  # package, so the native side is Debian's icu-devtools of the same version (icupkg,
  # genccode): a folder with the two files ICU's makefiles read points at them.
  local tools_version
  tools_version="$(dpkg-query -W -f='${Version}' icu-devtools 2>/dev/null || true)"
  if [[ "${tools_version%%-*}" != "$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"/\1/p' "$src/common/unicode/uvernum.h")" ]]; then
    echo "windows-deps: icu-devtools ${tools_version:-(missing)} is not ICU $major's version (run scripts/setup.sh)" >&2
    return 1
  fi
  local native="$1/native" cross="$1/cross" icu_tools=/usr/sbin
  mkdir -p "$native/config" "$cross/lib"
  cat >"$native/config/icucross.mk" <<EOF
CROSS_ICU_VERSION=${tools_version%%-*}
TOOLEXEEXT=
TOOLBINDIR=$icu_tools
TOOLLIBDIR=/usr/lib
INVOKE=
PKGDATA_INVOKE=
EOF
  cat >"$native/config/icucross.inc" <<'EOF'
CURR_FULL_DIR?=$(shell pwd | sed 's/ /\\ /g')
EOF

  # The common library alone (no i18n, io, tools, tests or samples), static, with the data
  # linked in. ICU's mingw settings pick their own Windows version, so no CPPFLAGS here.
  (cd "$cross" && CPPFLAGS="" quiet icu "$src/configure" --host=$triple --prefix="$prefix" \
    --with-cross-build="$native" --enable-static --disable-shared --with-data-packaging=static \
    --disable-tools --disable-tests --disable-samples --disable-extras --disable-icuio \
    --disable-layoutex --disable-dependency-tracking)
  quiet icu make -C "$cross/common" -j"$njobs"
  quiet icu make -C "$cross/common" install

  # The data: only what the program's calls load (UTS #46 mapping for host names; case
  # mapping and NFC are compiled into the library), taken from the prebuilt package and
  # linked as ICU's data entry point.
  local data="$1/data" name="icudt${major}l"
  mkdir -p "$data/items" "$data/out"
  printf '%s\n' uts46.nrm >"$data/list.txt"
  quiet icu "$icu_tools/icupkg" -x "$data/list.txt" -d "$data/items" "$src/data/in/$name.dat"
  quiet icu "$icu_tools/icupkg" -tl -a "$data/list.txt" -s "$data/items" new "$data/out/$name.dat"
  quiet icu "$icu_tools/genccode" -q -a gcc-mingw64 -e "icudt$major" --skip-dll-export -d "$data" "$data/out/$name.dat"
  $CC -c "$data/${name}_dat.S" -o "$data/${name}_dat.o"
  rm -f "$prefix/lib/libsicudt.a"
  $AR rcs "$prefix/lib/libsicudt.a" "$data/${name}_dat.o"
}

# A pkg-config file for libraries built without one (read by libcurl's configure).
write_pc() {
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $2 (static, mingw-w64)
Version: 0
Libs: -L\${libdir} $3
Cflags: -I\${includedir}
EOF
}

# Builds one library unless its stamp is current. The stamp names the source version and
# a digest of the library's build function, so a changed recipe rebuilds it too.
declare -A version_of suite_of
library() {
  local lib="$1" pkg="$2"
  local version="${version_of[$pkg]:-}" suite="${suite_of[$pkg]:-}" stamp recipe
  if [[ -z "$version" ]]; then
    echo "windows-deps: no source package $pkg (run scripts/setup.sh: it adds deb-src entries)" >&2
    return 1
  fi
  recipe="$(declare -f "build_${lib//-/_}" | sha256sum | cut -c1-16)"
  stamp="$pkg $version recipe $recipe"
  if [[ "$(cat "$prefix/stamps/$lib" 2>/dev/null)" == "$stamp" ]]; then
    return 0
  fi
  local begun=$SECONDS dir
  log "building $lib from $pkg $version ($suite)"
  rm -f "$prefix/stamps/$lib" "$work/$pkg.log"
  dir="$(fetch_source "$pkg" "$version" "$suite")"
  "build_${lib//-/_}" "$dir"
  echo "$stamp" >"$prefix/stamps/$lib"
  rm -rf "$dir"
  log "$lib done in $((SECONDS - begun)) s"
  touch "$work/.built"
}

while read -r pkg version suite; do
  version_of[$pkg]="$version"
  suite_of[$pkg]="$suite"
done < <(source_versions bzip2 xz-utils libzstd brotli curl icu)

rm -f "$work/.built"
# ICU needs none of the others and takes longest: it builds beside them, which keeps both
# cores busy while the others run their configure scripts. On a failure the script waits
# for it before it exits.
library icu icu &
icu_job=$!
trap wait EXIT
library bzip2 bzip2
library xz-utils xz-utils
library libzstd libzstd
library brotli brotli
library curl curl
wait "$icu_job"

if [[ -f "$work/.built" ]]; then
  rm -f "$work/.built"
  log "prefix $prefix ready ($((SECONDS - started)) s)"
fi
