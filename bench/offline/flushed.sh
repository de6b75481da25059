#!/usr/bin/env bash
# The disk imports with every file flushed, next to the standard tool followed by a flush of
# every file it wrote (`sync FILE...`, one file after another), which is what the imports
# promise: each imported file on the device before the job ends. Three imports of the same
# tree of mixed files (1 GiB by default): a Deflate zip (made by 7zz) and a Zstandard zip
# (made by the zip benchmark's fixture maker) next to `bsdtar -xf`, and the folder next to
# `cp -r`. The sides take turns for several rounds, each run after a `sync` into an empty
# folder; each figure is the best wall time of the rounds. Prints ours, the peer and the
# ratio (peer time / our time: above 1 is faster than the peer) for each.
#
#   bash bench/offline/flushed.sh                          # on disk, in the build folder
#   QHV_OFFLINE_BENCH_PLACE=/dev/shm bash bench/offline/flushed.sh   # in tmpfs
#   QHV_OFFLINE_BENCH_MIB=256 bash bench/offline/flushed.sh          # quicker
#   QHV_OFFLINE_BENCH_ROUNDS=5 bash bench/offline/flushed.sh         # more rounds (default 3)
#   QHV_OFFLINE_BENCH_BASELINE=/path/to/older/qhv-offline-bench bash bench/offline/flushed.sh
#                                          # an older build's imports in the same rounds
#
# Other settings: QHV_BUILD_DIR (default build/bench-offline).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/bench-offline}"
mib="${QHV_OFFLINE_BENCH_MIB:-1024}"
rounds="${QHV_OFFLINE_BENCH_ROUNDS:-3}"
baseline="${QHV_OFFLINE_BENCH_BASELINE:-}"
place="${QHV_OFFLINE_BENCH_PLACE:-$build/work}"

for tool in 7zz bsdtar cp diff sync; do
  command -v "$tool" >/dev/null || { echo "flushed.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQHV_BUILD_SHELL=OFF >/dev/null
fi
cmake --build "$build" -j2 --target qhv-offline-bench qhv-zip-bench-make >/dev/null
bench="$build/bench/offline/qhv-offline-bench"
maker="$build/bench/zip/qhv-zip-bench-make"

source "$root/bench/conditions.sh"
bench_conditions

mkdir -p "$place"
place="$(cd "$place" && pwd)"  # the steps below change folders
work="$(mktemp -d "$place/qhv-offline-flushed.XXXXXX")"
trap 'rm -rf "$work"' EXIT
channel="$work/pkg/QHV Library/LIVE"
mkdir -p "$channel"
"$maker" tree "$channel" "$mib" 1 >/dev/null
printf 'MZ game' >"$channel/qvgame.exe"
(cd "$work/pkg" && 7zz a -tzip -mm=Deflate -mx=5 -mmt=on "$work/deflate.zip" "QHV Library" >/dev/null)
"$maker" zstd "$work/pkg" "$work/zstd.zip"
files=$(find "$channel" -type f | wc -l)

# The tools' flush of every file they wrote, one after the other.
flush_all='find "$1" -type f -print0 | xargs -0 sync'

declare -A best

# run SIDE CMD...: one run into an empty output folder after a sync; keeps the best wall time.
run() {
  local side="$1" start end secs
  shift
  rm -rf "$work/out" && mkdir -p "$work/out"
  sync
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$work/err.txt" || { echo "flushed.sh: $side failed:" >&2; cat "$work/err.txt" >&2; exit 1; }
  end=$(date +%s%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  printf '  round %d, load %6s: %-34s %7s s\n' "$round" "$(cut -d' ' -f1 /proc/loadavg)" "$side" "$secs"
  if [[ -z "${best[$side]:-}" ]] || awk -v a="$secs" -v b="${best[$side]}" 'BEGIN { exit !(a < b) }'; then
    best[$side]=$secs
  fi
}

echo "$(df -T "$work" | awk 'NR == 2 { print $2 }') at $place: $mib MiB in $files files, $rounds rounds"
# The imports' output must match the package before any number counts.
for kind in deflate zstd; do
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$bench" zip "$work/$kind.zip" "$work/out" >/dev/null
  diff -r "$work/pkg/QHV Library" "$work/out/QHV Library" >/dev/null || { echo "flushed.sh: $kind import differs" >&2; exit 1; }
done
rm -rf "$work/out" && mkdir -p "$work/out"
"$bench" dir "$work/pkg" "$work/out" >/dev/null
diff -r "$channel" "$work/out/QHV Library/LIVE" >/dev/null || { echo "flushed.sh: folder import differs" >&2; exit 1; }

for ((round = 1; round <= rounds; round++)); do
  for kind in deflate zstd; do
    run "qhv $kind zip import" "$bench" zip "$work/$kind.zip" "$work/out"
    [[ -n "$baseline" ]] && run "baseline $kind zip import" "$baseline" zip "$work/$kind.zip" "$work/out"
    run "bsdtar -xf $kind, then sync each" sh -c 'bsdtar -xf "$2" -C "$3" && '"$flush_all" - "$work/out" \
      "$work/$kind.zip" "$work/out"
  done
  run "qhv folder import" "$bench" dir "$work/pkg" "$work/out"
  [[ -n "$baseline" ]] && run "baseline folder import" "$baseline" dir "$work/pkg" "$work/out"
  run "cp -r, then sync each" sh -c 'cp -r "$2" "$3/" && '"$flush_all" - "$work/out" "$channel" "$work/out"
done

ratio() {  # label, peer side, our side
  printf '  %-22s ours %7s s, peer %7s s (%s): %.2f\n' "$1" "${best[$3]}" "${best[$2]}" "$2" \
    "$(awk -v p="${best[$2]}" -v o="${best[$3]}" 'BEGIN { print p / o }')"
}
echo " best of the rounds (ratio = peer / ours, goal >= 0.95):"
ratio "Deflate zip import" "bsdtar -xf deflate, then sync each" "qhv deflate zip import"
ratio "Zstandard zip import" "bsdtar -xf zstd, then sync each" "qhv zstd zip import"
ratio "folder import" "cp -r, then sync each" "qhv folder import"
if [[ -n "$baseline" ]]; then
  ratio "Deflate, baseline" "bsdtar -xf deflate, then sync each" "baseline deflate zip import"
  ratio "Zstandard, baseline" "bsdtar -xf zstd, then sync each" "baseline zstd zip import"
  ratio "folder, baseline" "cp -r, then sync each" "baseline folder import"
fi
