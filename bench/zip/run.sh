#!/usr/bin/env bash
# Extraction throughput of qhv-zip-extract next to `unzip -q` and `bsdtar -xf` on the same
# archives, with peak memory. Makes a Deflate archive of mixed files (1 GiB by default)
# and one smaller archive per other method (256 MiB) in a temporary folder, extracts each
# with every tool, checks our output against the source files, and removes it all.
#
#   bash bench/zip/run.sh
#   QHV_ZIP_BENCH_MIB=256 QHV_ZIP_BENCH_OTHER_MIB=64 bash bench/zip/run.sh   # quicker
#
# Other settings: QHV_BUILD_DIR (default build/bench-zip), QHV_ZIP_BENCH_RUNS (best of N, 2).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/bench-zip}"
main_mib="${QHV_ZIP_BENCH_MIB:-1024}"
other_mib="${QHV_ZIP_BENCH_OTHER_MIB:-256}"
runs="${QHV_ZIP_BENCH_RUNS:-2}"

for tool in 7zz unzip bsdtar; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQHV_BUILD_SHELL=OFF >/dev/null
fi
cmake --build "$build" --target qhv-zip-extract qhv-zip-bench-make >/dev/null
extract="$build/src/zip/qhv-zip-extract"
maker="$build/bench/zip/qhv-zip-bench-make"

source "$root/bench/conditions.sh"
bench_conditions
work="$(mktemp -d "${TMPDIR:-/tmp}/qhv-zip-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "making trees of mixed files: ${main_mib} MiB and ${other_mib} MiB"
"$maker" tree "$work/big" "$main_mib" 1
"$maker" tree "$work/small" "$other_mib" 2

echo "making archives"
(cd "$work/big" && 7zz a -tzip -mm=Deflate -mx=5 -mmt=on "$work/deflate.zip" . >/dev/null)
for m in Deflate64 BZip2 LZMA XZ; do
  (cd "$work/small" && 7zz a -tzip "-mm=$m" -mx=5 -mmt=on "$work/${m,,}.zip" . >/dev/null)
done
"$maker" zstd "$work/small" "$work/zstd.zip"

have_time=0
[[ -x /usr/bin/time ]] && have_time=1

# measure CMD...: best wall time of $runs runs (seconds) and the peak resident size of
# that run (MiB, "?" without /usr/bin/time); "fail" when the tool refuses the archive.
measure() {
  local best="" best_mem="?" start end secs mem
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    start=$(date +%s%N)
    if ((have_time)); then
      /usr/bin/time -f '%M' -o "$work/mem.txt" "$@" >/dev/null 2>"$work/err.txt" || { echo fail; return; }
      mem=$(($(tail -n 1 "$work/mem.txt") / 1024))
    else
      "$@" >/dev/null 2>"$work/err.txt" || { echo fail; return; }
      mem="?"
    fi
    end=$(date +%s%N)
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [[ -z "$best" ]] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best="$secs"
      best_mem="$mem"
    fi
  done
  echo "$best $best_mem"
}

printf '\n%-10s %9s %9s  %-16s %8s %10s %9s %9s\n' method data archive tool seconds "MiB/s" "peak MiB" "vs unzip"
for name in deflate deflate64 bzip2 lzma xz zstd; do
  archive="$work/$name.zip"
  if [[ $name == deflate ]]; then src="$work/big"; mib="$main_mib"; else src="$work/small"; mib="$other_mib"; fi
  archive_mib=$(( $(stat -c %s "$archive") >> 20 ))

  # Our output must match the source tree before any number counts.
  rm -rf "$work/out"
  "$extract" "$archive" "$work/out" >/dev/null
  diff -rq "$src" "$work/out" >/dev/null || { echo "run.sh: $name: extracted files differ" >&2; exit 1; }

  unzip_secs=""
  for tool in "qhv stream" "qhv index" "unzip -q" "bsdtar -xf"; do
    case "$tool" in
      "qhv stream") result=$(measure "$extract" "$archive" "$work/out") ;;
      "qhv index") result=$(measure "$extract" "$archive" "$work/out" --index) ;;
      "unzip -q") result=$(measure unzip -q "$archive" -d "$work/out") ;;
      "bsdtar -xf") result=$(measure bsdtar -xf "$archive" -C "$work/out") ;;
    esac
    if [[ $result == fail ]]; then
      printf '%-10s %5s MiB %5s MiB  %-16s %8s\n' "$name" "$mib" "$archive_mib" "$tool" "n/a"
      continue
    fi
    read -r secs mem <<<"$result"
    [[ $tool == "unzip -q" ]] && unzip_secs="$secs"
    rate=$(awk -v m="$mib" -v s="$secs" 'BEGIN { printf "%.0f", m / s }')
    printf '%-10s %5s MiB %5s MiB  %-16s %8s %10s %9s\n' "$name" "$mib" "$archive_mib" "$tool" "$secs" "$rate" "$mem"
  done
  if [[ -n $unzip_secs ]]; then
    # Ratio of unzip's time to ours: above 1 means faster than unzip.
    read -r ours _ <<<"$(measure "$extract" "$archive" "$work/out")"
    awk -v u="$unzip_secs" -v o="$ours" -v n="$name" 'BEGIN { printf "%-10s qhv stream vs unzip -q: %.2fx\n", n, u / o }'
  fi
done
