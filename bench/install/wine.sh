#!/usr/bin/env bash
# An install through the headless host: the Linux build next to the Windows build under Wine,
# on the same mirror in the same run (Debian's nginx from bench/mirror when present, else the
# tests' loopback server), printing the ratio (Wine's overhead, not a goal) and each host's
# peak resident memory. Both hosts trust only the system's store, so the mirror's CA is put
# there for the run and removed after, also when the run fails; Wine runs in a fresh prefix.
# After the builds, the run is pinned to cores 6 and 7 (QHV_BENCH_CPUS), the mirror included.
#
#   bash bench/install/wine.sh [--small-count 200] [--large-count 2] [--rounds 2] ...
#
# QHV_BUILD_DIR (default build/ci), QHV_WINDOWS_BUILD_DIR (default build/windows-wine, built
# beforehand), QHV_INSTALL_BENCH_DIR (default /dev/shm), QHV_BENCH_MIRROR=loopback (skip nginx).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/ci}"
windows="${QHV_WINDOWS_BUILD_DIR:-$root/build/windows-wine}"
dir="${QHV_INSTALL_BENCH_DIR:-/dev/shm}"
cpus="${QHV_BENCH_CPUS:-6,7}"
exe="$windows/src/qhv-launcher-host.exe"

command -v wine >/dev/null || { echo "wine.sh: wine is missing (scripts/setup.sh installs it)" >&2; exit 1; }
[[ -f "$exe" ]] || { echo "wine.sh: $exe is missing: build the windows-wine preset first" >&2; exit 1; }
if [[ ! -f "$build/build.ninja" ]]; then
  (cd "$root" && cmake --preset ci >/dev/null)
fi
cmake --build "$build" -j2 --target qhv-install-bench-host qhv-launcher-host qhv-test-ca >/dev/null

source "$root/bench/mirror/nginx.sh"
source "$root/scripts/wine-run.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/qhv-wine-bench.XXXXXX")"
finish() {
  local status=$?
  wine_run_end || status=1
  mirror_end
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

taskset -cp "$cpus" $$ >/dev/null
export MIRROR_WORKERS="${MIRROR_WORKERS:-2}"
mirror_begin "$dir"
args=("${MIRROR_ARGS[@]}")
if [[ ${#args[@]} -gt 0 ]]; then
  wine_trust_ca "$MIRROR_CA"
else
  "$build/tests/support/qhv-test-ca" "$work/ca" >/dev/null
  wine_trust_ca "$work/ca/ca.pem"
  args=(--mirror-ca-dir "$work/ca")
fi
wine_prefix_begin

echo "== install through the host: linux next to wine (cores $cpus)"
"$build/bench/install/qhv-install-bench-host" --linux-host "$build/src/qhv-launcher-host" --wine-host "$exe" \
  --dir "$dir" "${args[@]}" "$@"
