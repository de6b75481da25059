#!/usr/bin/env bash
# Start-up time under a private Xvfb: the launcher from exec until the page's first command is
# answered (the time of its "command ... answered ok" log line), next to qhv-startup-bare, a
# bare WebKitGTK window with the same embedded page and bridge, from exec until the page's
# first message arrives. The two alternate; each side's median counts.
#
#   bash bench/startup/run.sh [rounds]      # default 7
#
# QHV_BUILD_DIR: the build to use (default build/ci, the ci preset).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QHV_BUILD_DIR:-$root/build/ci}"

if [[ "${1:-}" != --inside ]]; then
  if [[ ! -f "$build/build.ninja" ]]; then
    (cd "$root" && cmake --preset ci >/dev/null)
  fi
  cmake --build "$build" -j2 --target qhv-launcher qhv-startup-bare >/dev/null
  exec bash "$root/tests/e2e/window/with_xvfb.sh" bash "${BASH_SOURCE[0]}" --inside "${1:-7}"
fi
rounds="$2"
source "$root/bench/conditions.sh"
bench_conditions
launcher="$build/src/qhv-launcher"
[[ -x "$launcher" ]] || launcher="$(find "$build" -maxdepth 3 -name qhv-launcher -type f -perm -u+x | head -n 1)"
bare="$build/bench/startup/qhv-startup-bare"

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", a - b }'; }

# The launcher in folders of its own; prints seconds from exec to its first answered command.
launcher_once() {
  local work pid start line stamp deadline
  work="$(mktemp -d)"
  mkdir -p "$work/home" "$work/run"
  chmod 700 "$work/run"
  local logs="$work/data/com.qhv-cn.launcher/logs"
  start="$(now)"
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" \
    SPDLOG_LEVEL=debug "$launcher" >"$work/out" 2>&1 &
  pid=$!
  deadline=$((SECONDS + 60))
  line=""
  until line="$(grep -hm1 -E 'command [a-z_]+ answered ok' "$logs"/launcher.log.* 2>/dev/null)"; do
    if ((SECONDS >= deadline)) || ! kill -0 "$pid" 2>/dev/null; then
      echo "startup: the launcher answered no command" >&2
      cat "$work/out" >&2
      kill "$pid" 2>/dev/null || true
      exit 1
    fi
    sleep 0.02
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
  stamp="$(date -d "${line%% *}" +%s.%N)"
  minus "$stamp" "$start"
}

bare_once() {
  local start stamp
  start="$(now)"
  stamp="$(timeout 60 "$bare")" || { echo "startup: the bare window got no message" >&2; exit 1; }
  minus "$stamp" "$start"
}

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

ours=()
theirs=()
for ((i = 0; i < rounds; i++)); do
  ours+=("$(launcher_once)")
  theirs+=("$(bare_once)")
done
m_ours="$(printf '%s\n' "${ours[@]}" | median)"
m_bare="$(printf '%s\n' "${theirs[@]}" | median)"
printf 'launcher, exec to first answered command : median %.3f s  (runs: %s)\n' "$m_ours" "$(printf '%.3f ' "${ours[@]}")"
printf 'bare WebKitGTK window, exec to first message: median %.3f s  (runs: %s)\n' "$m_bare" "$(printf '%.3f ' "${theirs[@]}")"
printf 'start-up ratio (launcher / bare window): %.2f  (goal: at most 1.2, and the launcher under 1.5 s)\n' \
  "$(awk -v a="$m_ours" -v b="$m_bare" 'BEGIN { print a / b }')"
