#!/usr/bin/env bash
# The install pipeline's benchmarks: the repair scan next to `xargs -P N sha256sum` (and a tree
# of many small files next to N plain hashing threads), and
# an install from a loopback HTTPS mirror next to `curl --parallel --parallel-max N`, each
# printing its ratio (1.00 = as fast as the standard tool). The mirror is Debian's nginx over
# TLS on loopback (bench/mirror/nginx.sh), or the tests' loopback server when nginx is missing.
#
#   bash bench/install/run.sh
#   QHV_INSTALL_BENCH_DIR=/tmp bash bench/install/run.sh      # on disk instead of tmpfs
#
# Other settings: QHV_BUILD_DIR (default build/ci, the ci preset), QHV_BENCH_MIRROR=loopback
# (skip nginx); extra arguments go to both programs (for example --concurrency 4 --rounds 3).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/ci}"
dir="${QHV_INSTALL_BENCH_DIR:-/dev/shm}"

for tool in curl sha256sum xargs find openssl; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

if [[ ! -f "$build/build.ninja" ]]; then
  (cd "$root" && cmake --preset ci >/dev/null)
fi
cmake --build "$build" -j2 --target qhv-install-bench-scan qhv-install-bench-download >/dev/null

source "$root/bench/conditions.sh"
bench_conditions
source "$root/bench/mirror/nginx.sh"
mirror_begin "$dir"
trap mirror_end EXIT

echo "== repair scan"
"$build/bench/install/qhv-install-bench-scan" --dir "$dir" "${MIRROR_ARGS[@]}" "$@"
echo
echo "== small-file scan: 50,000 files of 4 KiB, next to 4 plain hashing threads"
"$build/bench/install/qhv-install-bench-scan" --dir "$dir" "${MIRROR_ARGS[@]}" --small-count 50000 --small-kib 4 \
  --large-count 0 --concurrency 4 "$@"
echo
echo "== install"
"$build/bench/install/qhv-install-bench-download" --dir "$dir" "${MIRROR_ARGS[@]}" "$@"
