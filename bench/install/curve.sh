#!/usr/bin/env bash
# Installs of 200, 2,000 and 20,000 files of 128 KiB next to `curl --parallel --parallel-max N`
# and next to N curl processes, from the loopback HTTPS mirror of run.sh.
#
#   bash bench/install/curve.sh [--counts 200,2000] [--concurrency 4] [--rounds 1]
#
# Settings as run.sh: QHV_BUILD_DIR, QHV_INSTALL_BENCH_DIR (default /dev/shm), QHV_BENCH_MIRROR.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/ci}"
dir="${QHV_INSTALL_BENCH_DIR:-/dev/shm}"

command -v curl >/dev/null || { echo "curve.sh: curl is missing (scripts/setup.sh installs it)" >&2; exit 1; }
if [[ ! -f "$build/build.ninja" ]]; then
  (cd "$root" && cmake --preset ci >/dev/null)
fi
cmake --build "$build" -j2 --target qhv-install-bench-curve >/dev/null

source "$root/bench/conditions.sh"
bench_conditions
source "$root/bench/mirror/nginx.sh"
mirror_begin "$dir"
trap mirror_end EXIT

"$build/bench/install/qhv-install-bench-curve" --dir "$dir" "${MIRROR_ARGS[@]}" "$@"
