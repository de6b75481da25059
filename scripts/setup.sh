#!/usr/bin/env bash
# Installs everything the launcher needs to build and test on Debian 12.
# Safe to run again: it only installs what is missing and stays quiet otherwise.
#   scripts/setup.sh [--fuzz]    --fuzz: also the compiler of the fuzz targets (scripts/fuzz.sh)
set -euo pipefail

fuzz=0
if [[ "${1:-}" == "--fuzz" ]]; then fuzz=1; fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

debian_packages=(
  # build
  cmake ninja-build g++ pkg-config git
  # back-end libraries
  libssl-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libasio-dev
  libcurl4-openssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libicu-dev
  libsecret-1-dev
  # tests
  googletest libgtest-dev libgmock-dev libcpp-httplib-dev libbrotli-dev openssl curl
  # window and page
  libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth imagemagick x11-apps x11-utils xdotool chromium
  fonts-wqy-zenhei  # CJK glyphs for page screenshots
  fonts-noto-color-emoji  # the page's emoji icons (on Windows, Segoe UI Emoji draws them)
  # archives for test fixtures and benchmarks
  7zip libarchive-tools zip unzip zstd python3 time
  # the benchmarks' loopback mirror
  nginx
  # the Windows build (posix-thread mingw-w64 compilers) and its test runs under Wine
  g++-mingw-w64-x86-64 wine64 wine
  # the Windows build's libraries, built from Debian's source packages (scripts/windows-deps.sh)
  libz-mingw-w64-dev dpkg-dev icu-devtools
)
if ((fuzz)); then
  # libFuzzer with ASan and UBSan; older clangs cannot read libstdc++ 12's <expected>.
  debian_packages+=(clang-19 libclang-rt-19-dev)
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
need_update=0

# Source packages (`apt-get source`, for the Windows build's libraries) from the same archive
# and suites as the binary ones. The security suite serves no sources, so it is left out.
deb_src_file=/etc/apt/sources.list.d/qhv-deb-src.sources
if [[ ! -f "$deb_src_file" && -f /etc/apt/sources.list.d/debian.sources ]]; then
  deb_src="$(awk '
    function flush() { if (stanza != "" && types ~ /(^| )deb( |$)/ && suites !~ /-security/) printf "%s\n", stanza; stanza = ""; types = ""; suites = "" }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ { types = substr($0, 7); stanza = stanza "Types: deb-src\n"; next }
    /^Suites:/ { suites = $0 }
    { stanza = stanza $0 "\n" }
    END { flush() }' /etc/apt/sources.list.d/debian.sources)"
  if [[ -n "$deb_src" ]]; then
    printf '%s\n' "$deb_src" | "${sudo_cmd[@]}" tee "$deb_src_file" >/dev/null
    need_update=1
  fi
fi

missing=()
for pkg in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} || need_update)); then
  "${sudo_cmd[@]}" apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's npm packages, pinned by its lock file.
if [[ -f "$here/frontend/package-lock.json" ]]; then
  lock_stamp="$here/frontend/node_modules/.setup-lock"
  if [[ ! -f "$lock_stamp" ]] || ! cmp -s "$here/frontend/package-lock.json" "$lock_stamp"; then
    echo "setup: installing the page's npm packages"
    (cd "$here/frontend" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/frontend/package-lock.json" "$lock_stamp"
  fi
fi
