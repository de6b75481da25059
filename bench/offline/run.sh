#!/usr/bin/env bash
# The offline import next to standard tools on the same data: the zip import
# of a Deflate archive of mixed files (1 GiB by default) next to `unzip -q` and `bsdtar -xf`,
# the folder import of the extracted tree next to `cp -r`, and the peak memory of the zip
# import of one 1 GiB entry. The sides take turns for several rounds (unzip, the slowest and
# no goal, runs in the first only); each figure is the best of the rounds, with the load
# average at the start of each run. Wall time is the whole program's; CPU time (user +
# system) is disturbed less by other work on the machine; "import" is the import's own wall
# time inside our program, without the program's start and end. Runs in tmpfs (/dev/shm) and
# then on disk (the build folder): the import flushes every file it writes to the device,
# the tools do not, so only the tmpfs figures compare the work itself. On disk every run
# starts after a `sync` (so none pays for the writes another left behind), and the tools are
# also timed with a `sync` after them, the nearest they come to the import's durability.
#
#   bash bench/offline/run.sh
#   QHV_OFFLINE_BENCH_MIB=256 bash bench/offline/run.sh      # quicker
#   QHV_OFFLINE_BENCH_DISK=0 bash bench/offline/run.sh       # tmpfs only
#   QHV_OFFLINE_BENCH_ROUNDS=5 bash bench/offline/run.sh     # more rounds (default 3)
#   QHV_OFFLINE_BENCH_BASELINE=/path/to/older/qhv-offline-bench bash bench/offline/run.sh
#                                          # an older build's import in the same rounds
#
# Other settings: QHV_BUILD_DIR (default build/bench-offline).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/bench-offline}"
mib="${QHV_OFFLINE_BENCH_MIB:-1024}"
disk="${QHV_OFFLINE_BENCH_DISK:-1}"
rounds="${QHV_OFFLINE_BENCH_ROUNDS:-3}"
baseline="${QHV_OFFLINE_BENCH_BASELINE:-}"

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

source "$root/bench/conditions.sh"
bench_conditions

load() { cut -d' ' -f1 /proc/loadavg; }

# measure CMD...: one run's wall seconds, CPU seconds (user + system), peak resident MiB and,
# for our program, the import's own seconds, into $secs $cpu $peak $own.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$work/mem.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
    echo "run.sh: $* failed:" >&2
    cat "$work/err.txt" >&2
    exit 1
  }
  end=$(date +%s%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  read -r user sys kib < <(tail -n 1 "$work/mem.txt")
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  peak=$((kib / 1024))
  own=$(awk '/^channel / { for (i = 1; i < NF; i++) if ($i == "seconds") print $(i + 1) }' "$work/out.txt")
}

declare -A best_wall best_cpu best_own peak_of

keep_best() {  # side
  local side="$1"
  if [[ -z "${best_wall[$side]:-}" ]] || awk -v a="$secs" -v b="${best_wall[$side]}" 'BEGIN { exit !(a < b) }'; then
    best_wall[$side]=$secs
  fi
  if [[ -z "${best_cpu[$side]:-}" ]] || awk -v a="$cpu" -v b="${best_cpu[$side]}" 'BEGIN { exit !(a < b) }'; then
    best_cpu[$side]=$cpu
  fi
  if [[ -n "$own" ]] && { [[ -z "${best_own[$side]:-}" ]] || awk -v a="$own" -v b="${best_own[$side]}" 'BEGIN { exit !(a < b) }'; }; then
    best_own[$side]=$own
  fi
  if ((peak > ${peak_of[$side]:-0})); then peak_of[$side]=$peak; fi
}

# run_side ROUND SIDE CMD...: one run into an empty output folder, printed and kept.
run_side() {
  local round="$1" side="$2" at
  shift 2
  rm -rf "$work/out" && mkdir -p "$work/out"
  ((settle)) && sync
  at=$(load)
  measure "$@"
  keep_best "$side"
  printf '  round %d, load %6s: %-22s %7s s wall %6s s CPU%s\n' "$round" "$at" "$side" "$secs" "$cpu" \
    "${own:+, import $own s}"
}

row() {  # side
  local side="$1" own="${best_own[$1]:-}"
  printf '  %-22s %8s s %7s MiB/s %7s s CPU %5s MiB peak%s\n' "$side" "${best_wall[$side]}" \
    "$(awk -v m="$mib" -v s="${best_wall[$side]}" 'BEGIN { printf "%.0f", m / s }')" "${best_cpu[$side]}" \
    "${peak_of[$side]}" "${own:+   import alone $own s}"
}

ratio() {  # label, their side, our side
  awk -v n="$1" -v tw="${best_wall[$2]}" -v ow="${best_wall[$3]}" -v tc="${best_cpu[$2]}" -v oc="${best_cpu[$3]}" \
    -v io="${best_own[$3]:-0}" 'BEGIN {
      printf "  %s: %.2fx wall, %.2fx CPU", n, tw / ow, tc / oc
      if (io > 0) printf ", %.2fx against the import alone", tw / io
      printf "\n" }'
}

run_in() {
  local place="$1" label="$2"
  settle="$3"
  work="$(mktemp -d "$place/qhv-offline-bench.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  best_wall=() best_cpu=() best_own=() peak_of=()
  local channel="$work/pkg/QHV Library/LIVE"
  mkdir -p "$channel"
  "$maker" tree "$channel" "$mib" 1 >/dev/null
  printf 'MZ game' >"$channel/qvgame.exe"
  (cd "$work/pkg" && 7zz a -tzip -mm=Deflate -mx=5 -mmt=on "$work/pkg.zip" "QHV Library" >/dev/null)
  local files archive_mib
  files=$(find "$channel" -type f | wc -l)
  archive_mib=$(($(stat -c %s "$work/pkg.zip") >> 20))

  echo
  echo "$label ($place): $mib MiB in $files files, archive $archive_mib MiB, $rounds rounds"
  # The import's output must match the package before any number counts.
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$bench" zip "$work/pkg.zip" "$work/out" >/dev/null
  diff -r "$work/pkg/QHV Library" "$work/out/QHV Library" >/dev/null || { echo "run.sh: zip import differs" >&2; exit 1; }
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$bench" dir "$work/pkg" "$work/out" >/dev/null
  diff -r "$channel" "$work/out/QHV Library/LIVE" >/dev/null || { echo "run.sh: folder import differs" >&2; exit 1; }

  local round
  for ((round = 1; round <= rounds; round++)); do
    run_side "$round" "qhv zip import" "$bench" zip "$work/pkg.zip" "$work/out"
    [[ -n "$baseline" ]] && run_side "$round" "baseline zip import" "$baseline" zip "$work/pkg.zip" "$work/out"
    run_side "$round" "bsdtar -xf" bsdtar -xf "$work/pkg.zip" -C "$work/out"
    ((round == 1)) && run_side "$round" "unzip -q" unzip -q "$work/pkg.zip" -d "$work/out"
    run_side "$round" "qhv folder import" "$bench" dir "$work/pkg" "$work/out"
    [[ -n "$baseline" ]] && run_side "$round" "baseline folder import" "$baseline" dir "$work/pkg" "$work/out"
    run_side "$round" "cp -r" cp -r "$channel" "$work/out/"
    if ((settle)); then
      run_side "$round" "bsdtar -xf, sync" sh -c 'bsdtar -xf "$1" -C "$2" && sync' - "$work/pkg.zip" "$work/out"
      run_side "$round" "cp -r, sync" sh -c 'cp -r "$1" "$2/" && sync' - "$channel" "$work/out"
    fi
  done
  echo " best of the rounds:"
  local side
  for side in "qhv zip import" "baseline zip import" "bsdtar -xf" "bsdtar -xf, sync" "unzip -q" \
    "qhv folder import" "baseline folder import" "cp -r" "cp -r, sync"; do
    [[ -n "${best_wall[$side]:-}" ]] && row "$side"
  done
  ratio "zip import vs bsdtar -xf (goal >= 1.0)" "bsdtar -xf" "qhv zip import"
  ratio "zip import vs unzip -q" "unzip -q" "qhv zip import"
  ratio "folder import vs cp -r (goal >= 0.8)" "cp -r" "qhv folder import"
  if ((settle)); then
    ratio "zip import vs bsdtar -xf, sync" "bsdtar -xf, sync" "qhv zip import"
    ratio "folder import vs cp -r, sync" "cp -r, sync" "qhv folder import"
  fi
  if [[ -n "$baseline" ]]; then
    ratio "zip import, baseline vs this build" "baseline zip import" "qhv zip import"
    ratio "folder import, baseline vs this build" "baseline folder import" "qhv folder import"
  fi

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

run_in /dev/shm "tmpfs" 0
if [[ $disk == 1 ]]; then
  mkdir -p "$build/work"
  run_in "$build/work" "disk" 1
fi
