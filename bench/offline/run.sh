#!/usr/bin/env bash
# The offline import next to standard tools, one run each on the same data: the zip import
# of a Deflate archive of mixed files (1 GiB by default) next to `unzip -q` and `bsdtar -xf`,
# the folder import of the extracted tree next to `cp -r`, and the peak memory of the zip
# import of one 1 GiB entry. Runs in tmpfs (/dev/shm) and then on disk (the build folder):
# the import flushes every file it writes to the device, the tools do not, so only the
# tmpfs figures compare the work itself.
#
#   bash bench/offline/run.sh
#   QHV_OFFLINE_BENCH_MIB=256 bash bench/offline/run.sh      # quicker
#   QHV_OFFLINE_BENCH_DISK=0 bash bench/offline/run.sh       # tmpfs only
#
# Other settings: QHV_BUILD_DIR (default build/bench-offline).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/bench-offline}"
mib="${QHV_OFFLINE_BENCH_MIB:-1024}"
disk="${QHV_OFFLINE_BENCH_DISK:-1}"

for tool in 7zz unzip bsdtar cp diff; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "run.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQHV_BUILD_SHELL=OFF >/dev/null
fi
cmake --build "$build" -j2 --target qhv-offline-bench qhv-zip-bench-make >/dev/null
bench="$build/bench/offline/qhv-offline-bench"
maker="$build/bench/zip/qhv-zip-bench-make"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# measure CMD...: wall seconds and peak resident MiB of one run, into $secs and $peak.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/mem.txt" "$@" >/dev/null 2>"$work/err.txt" || {
    echo "run.sh: $* failed:" >&2
    cat "$work/err.txt" >&2
    exit 1
  }
  end=$(date +%s%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  peak=$(($(tail -n 1 "$work/mem.txt") / 1024))
}

row() {  # tool seconds peak
  printf '  %-22s %8s s %8s MiB/s %6s MiB peak\n' "$1" "$2" "$(awk -v m="$mib" -v s="$2" 'BEGIN { printf "%.0f", m / s }')" "$3"
}

ratio() {  # label, their seconds, our seconds
  awk -v n="$1" -v t="$2" -v o="$3" 'BEGIN { printf "  %s: %.2fx\n", n, t / o }'
}

run_in() {
  local place="$1" label="$2"
  work="$(mktemp -d "$place/qhv-offline-bench.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  local channel="$work/pkg/QHV Library/LIVE"
  mkdir -p "$channel"
  "$maker" tree "$channel" "$mib" 1 >/dev/null
  printf 'MZ game' >"$channel/qvgame.exe"
  (cd "$work/pkg" && 7zz a -tzip -mm=Deflate -mx=5 -mmt=on "$work/pkg.zip" "QHV Library" >/dev/null)
  local files archive_mib
  files=$(find "$channel" -type f | wc -l)
  archive_mib=$(($(stat -c %s "$work/pkg.zip") >> 20))

  echo
  echo "$label ($place): $mib MiB in $files files, archive $archive_mib MiB"
  # The import's output must match the package before any number counts.
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$bench" zip "$work/pkg.zip" "$work/out" >/dev/null
  diff -r "$work/pkg/QHV Library" "$work/out/QHV Library" >/dev/null || { echo "run.sh: zip import differs" >&2; exit 1; }

  local zip_s bsdtar_s dir_s cp_s
  rm -rf "$work/out" && mkdir -p "$work/out"
  measure "$bench" zip "$work/pkg.zip" "$work/out"; zip_s=$secs; row "qhv zip import" "$secs" "$peak"
  rm -rf "$work/out" && mkdir -p "$work/out"
  measure unzip -q "$work/pkg.zip" -d "$work/out"; row "unzip -q" "$secs" "$peak"
  local unzip_s=$secs
  rm -rf "$work/out" && mkdir -p "$work/out"
  measure bsdtar -xf "$work/pkg.zip" -C "$work/out"; bsdtar_s=$secs; row "bsdtar -xf" "$secs" "$peak"
  rm -rf "$work/out" && mkdir -p "$work/out"
  measure "$bench" dir "$work/pkg" "$work/out"; dir_s=$secs; row "qhv folder import" "$secs" "$peak"
  diff -r "$channel" "$work/out/QHV Library/LIVE" >/dev/null || { echo "run.sh: folder import differs" >&2; exit 1; }
  rm -rf "$work/out" && mkdir -p "$work/out"
  measure cp -r "$channel" "$work/out/"; cp_s=$secs; row "cp -r" "$secs" "$peak"
  ratio "zip import vs bsdtar -xf (goal >= 1.0)" "$bsdtar_s" "$zip_s"
  ratio "zip import vs unzip -q" "$unzip_s" "$zip_s"
  ratio "folder import vs cp -r (goal >= 0.8)" "$cp_s" "$dir_s"

  # One entry of 1 GiB: the memory must not grow with the entry.
  rm -rf "$work/out" "$work/pkg.zip"
  mkdir -p "$work/one/QHV Library/LIVE" "$work/out"
  find "$channel" -type f -exec cat {} + | head -c $((1024 * 1024 * 1024)) >"$work/one/QHV Library/LIVE/big.bin" || true
  printf 'MZ game' >"$work/one/QHV Library/LIVE/qvgame.exe"
  rm -rf "$work/pkg"
  (cd "$work/one" && 7zz a -tzip -mm=Deflate -mx=1 -mmt=on "$work/one.zip" "QHV Library" >/dev/null)
  measure "$bench" zip "$work/one.zip" "$work/out"
  echo "  one entry of $(($(stat -c %s "$work/one/QHV Library/LIVE/big.bin") >> 20)) MiB: $secs s, peak $peak MiB (goal < 64 MiB)"
  rm -rf "$work"
  trap - EXIT
}

run_in /dev/shm "tmpfs"
if [[ $disk == 1 ]]; then
  mkdir -p "$build/work"
  run_in "$build/work" "disk"
fi
