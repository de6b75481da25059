#!/usr/bin/env bash
# Configures, builds and tests the `windows-wine` preset (mingw-w64 cross build) under Wine
# in a fresh prefix, which is removed afterwards. Exits non-zero when any step or test fails.
#   scripts/test-windows.sh [ctest arguments...]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

prefix="$(mktemp -d "${TMPDIR:-/tmp}/qhv-wine.XXXXXX")"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap finish EXIT

started=$SECONDS
# One wineserver serves the whole run. The prefix is made before the build: one made on
# first use leaves Wine's services holding that program's output, and test discovery would
# wait for it.
wineserver -p
wineboot -i >/dev/null 2>&1

cmake --preset windows-wine >/dev/null
cmake --build --preset windows-wine
ctest --preset windows-wine --output-on-failure -j "$(nproc)" "$@"
echo "windows-wine: configure, build and tests took $((SECONDS - started)) s"
