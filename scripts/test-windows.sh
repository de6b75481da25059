#!/usr/bin/env bash
# Configures, builds and tests the `windows-wine` preset (mingw-w64 cross build) under Wine
# in a fresh prefix, which is removed afterwards, then drives the Windows host end to end
# (scripts/wine-e2e.sh). The Linux build in build/ci, or QHV_CI_BUILD_DIR, configured when
# missing, lends its native test programs. QHV_WINDOWS_DEPS_PREFIX, when set, is the folder
# of the Windows build's libraries (scripts/windows-deps.sh). Exits non-zero when any step
# or test fails.
#   scripts/test-windows.sh [ctest arguments...]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
source scripts/wine-run.sh

trap wine_run_end EXIT

started=$SECONDS
# One wineserver serves the whole run; the prefix is made before the build, so test
# discovery does not wait on Wine's services.
wine_prefix_begin

# The Windows test programs reach a native loopback HTTPS server; the Linux CI build has one,
# built from this tree, which saves building it again in a native folder of the Windows build.
# It also makes the archives of other tools that the zip tests read, since Windows programs
# cannot start the Linux tools.
ci_build="${QHV_CI_BUILD_DIR:-$here/build/ci}"
[[ -f "$ci_build/build.ninja" ]] || cmake --preset ci >/dev/null
cmake --build "$ci_build" --target qhv-test-server qhv-zip-interop-archives
native_server="$ci_build/tests/support/qhv-test-server"
export QHV_ZIP_INTEROP_ARCHIVES="$here/build/windows-wine/zip-interop"
rm -rf "$QHV_ZIP_INTEROP_ARCHIVES"
"$ci_build/tests/zip/qhv-zip-interop-archives" "$QHV_ZIP_INTEROP_ARCHIVES"
deps_prefix=()
if [[ -n "${QHV_WINDOWS_DEPS_PREFIX:-}" ]]; then
  deps_prefix=(-DQHV_WINDOWS_DEPS_PREFIX="$QHV_WINDOWS_DEPS_PREFIX")
fi
cmake --preset windows-wine -DQHV_NATIVE_TEST_SERVER="$native_server" "${deps_prefix[@]}" >/dev/null
cmake --build --preset windows-wine
ctest --preset windows-wine --output-on-failure -j "$(nproc)" "$@"

# Once the Windows build makes the host, its end-to-end run is part of the suite (and fails
# when the .exe is missing).
# (grep reads the whole list: with pipefail, grep -q's early exit would fail ninja's write.)
if ninja -C build/windows-wine -t targets all 2>/dev/null | grep -c '^src/qhv-launcher-host\.exe:' >/dev/null; then
  echo "== the Windows host end to end under Wine"
  cmake --build "$ci_build" --target e2e_host_tests qhv-test-ca
  bash scripts/wine-e2e.sh "$ci_build/tests/e2e/host/e2e_host_tests" "$ci_build/tests/support/qhv-test-ca" \
    "$here/build/windows-wine/src/qhv-launcher-host.exe"
else
  echo "windows-wine: this build makes no qhv-launcher-host.exe yet, so its end-to-end run is left out"
fi
echo "windows-wine: configure, build and tests took $((SECONDS - started)) s"
