#!/usr/bin/env bash
# The shared HTTP client against `curl --parallel` on the same files, served by Debian's nginx
# over TLS on loopback (bench/mirror/nginx.sh), or by the tests' loopback server when nginx is
# missing.
#
#   bash bench/http/run.sh [--rounds 3] [--concurrency 8] ...
#
# Settings: QHV_BUILD_DIR (default build/ci, the ci preset), QHV_HTTP_BENCH_DIR (default /tmp),
# QHV_BENCH_MIRROR=loopback (skip nginx).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/ci}"
dir="${QHV_HTTP_BENCH_DIR:-/tmp}"

command -v curl >/dev/null || { echo "run.sh: curl is missing (scripts/setup.sh installs it)" >&2; exit 1; }
if [[ ! -f "$build/build.ninja" ]]; then
  (cd "$root" && cmake --preset ci >/dev/null)
fi
cmake --build "$build" -j2 --target qhv-http-bench >/dev/null

source "$root/bench/conditions.sh"
bench_conditions
source "$root/bench/mirror/nginx.sh"
mirror_begin "$dir"
trap mirror_end EXIT

"$build/bench/http/qhv-http-bench" --dir "$dir" "${MIRROR_ARGS[@]}" "$@"
