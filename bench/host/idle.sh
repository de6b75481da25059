#!/usr/bin/env bash
# Wake-ups of an idle headless host: the host is started in fresh folders with its input open
# and nothing sent, and after a second of settling its threads' voluntary context switches
# (all threads, from /proc) are counted over the next seconds. Goal: fewer than 2 a second.
#
#   bash bench/host/idle.sh [seconds]        # default 2
#
# QHV_BUILD_DIR: the build (default build/ci).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/ci}"
seconds="${1:-2}"
host="$build/src/qhv-launcher-host"
[[ -x "$host" ]] || host="$(find "$build" -name qhv-launcher-host -type f -perm -u+x | head -n1)"
[[ -x "$host" ]] || { echo "idle.sh: build qhv-launcher-host first" >&2; exit 1; }

source "$root/bench/conditions.sh"
bench_conditions

work="$(mktemp -d)"
fifo="$work/in"
mkfifo "$fifo"
cleanup() {
  exec 3>&- 2>/dev/null || true
  [[ -n "${pid:-}" ]] && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  "$host" <"$fifo" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$fifo"  # the host's input stays open and silent

switches() {
  local total=0 n
  for status in /proc/"$pid"/task/*/status; do
    n="$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$status" 2>/dev/null || echo 0)"
    total=$((total + ${n:-0}))
  done
  echo "$total"
}

sleep 1
before="$(switches)"
sleep "$seconds"
after="$(switches)"
threads="$(ls /proc/"$pid"/task | wc -l)"
awk -v b="$before" -v a="$after" -v s="$seconds" -v t="$threads" 'BEGIN {
  printf "idle host: %d wake-ups in %d s over %d threads: %.1f a second (goal < 2)\n", a - b, s, t, (a - b) / s }'
