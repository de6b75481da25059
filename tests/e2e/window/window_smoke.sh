#!/usr/bin/env bash
# Window smoke test, run against an X server (see with_xvfb.sh):
#   - the launcher starts with folders of its own and opens its window with its title,
#     its 1280x800 size and its 1100x720 minimum;
#   - the built page (not the placeholder) is served and reaches the back end through the
#     bridge (its start-up commands are answered);
#   - a screenshot is kept in the artifact folder;
#   - a second start ends at once and only brings the first window forward.
# Each wait is bounded for a machine under heavy load, where starting a web view takes many
# times its usual time; the test's time limit in CMake stays above the sum of the bounds.
# Usage: window_smoke.sh <qhv-launcher> <artifact folder>
set -euo pipefail

launcher="$1"
artifacts="$2"
title='QHV 中国镜像启动器'
mkdir -p "$artifacts"
rm -f "$artifacts/window-smoke.png"

work="$(mktemp -d)"
pid=""
finish() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  # The web view's helper processes may still be writing below $work for a moment after the
  # launcher has ended; the clean-up is not what this test checks, so it never fails it.
  for _ in $(seq 100); do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "window smoke: could not remove $work" >&2
}
trap finish EXIT

fail() {
  echo "window smoke: $*" >&2
  echo "--- launcher output" >&2
  cat "$work/launcher.out" >&2 2>/dev/null || true
  echo "--- log" >&2
  cat "$log_dir"/launcher.log.* >&2 2>/dev/null || true
  exit 1
}

# wait_for <seconds> <what> <command...>: polls the command until it succeeds, and says how
# long that took (on a loaded machine the steps take many times their usual time, and a run
# that ctest ends for its time limit shows here how far it got).
wait_for() {
  local limit="$1" what="$2"
  shift 2
  local started=$SECONDS
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what after $((SECONDS - started)) s"
    kill -0 "$pid" 2>/dev/null || fail "the launcher ended while waiting for $what"
    sleep 0.1
  done
  echo "window smoke: $what after $((SECONDS - started)) s (at $SECONDS s)"
}

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/run"
export SPDLOG_LEVEL=debug
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
log_dir="$XDG_DATA_HOME/com.qhv-cn.launcher/logs"

"$launcher" >"$work/launcher.out" 2>&1 &
pid=$!

main_windows() { xwininfo -root -tree | grep -F "\"$title\"" || true; }
has_main_window() { [[ -n "$(main_windows)" ]]; }
wait_for 90 "the main window" has_main_window
line="$(main_windows | head -n 1)"
[[ "$line" == *" 1280x800+"* ]] || fail "window size is not 1280x800: $line"
window_id="$(awk '{print $1}' <<<"$line")"
xprop -id "$window_id" WM_NORMAL_HINTS | grep -q "minimum size: 1100 by 720" ||
  fail "minimum size is not 1100x720: $(xprop -id "$window_id" WM_NORMAL_HINTS)"

# The page's script runs and its calls come back answered.
page_answered() { grep -qE "DEBUG launcher_app_lib::commands: command [a-z_]+ answered ok" "$log_dir"/launcher.log.*; }
wait_for 90 "the page's first answered command" page_answered
# The built page loads the settings first thing; the placeholder page never asks for them.
settings_loaded() { grep -qE "DEBUG launcher_app_lib::commands: command load_settings answered ok" "$log_dir"/launcher.log.*; }
wait_for 30 "the page's settings request (is this the placeholder page? configure without -DQHV_PAGE=placeholder)" settings_loaded
! grep -q "no page file for" "$log_dir"/launcher.log.* || fail "the page asked for a file that is not embedded"
# The page paints what it was answered a moment later: shoot until the picture has content.
painted() {
  import -window "$window_id" "$artifacts/window-smoke.png" &&
    (($(identify -format '%k' "$artifacts/window-smoke.png") > 16))
}
wait_for 60 "a screenshot that is not empty (more than 16 colours)" painted

# A second start hands over and ends; still one window, now asked to come forward.
status=0
timeout 60 "$launcher" >"$work/second.out" 2>&1 || status=$?
((status == 0)) || fail "the second start ended with status $status: $(cat "$work/second.out")"
kill -0 "$pid" 2>/dev/null || fail "the first instance ended after the second start"
forward() { grep -q "second start: bringing the main window forward" "$log_dir"/launcher.log.*; }
wait_for 30 "the focus request of the second start" forward
count="$(main_windows | wc -l)"
((count == 1)) || fail "expected one main window, found $count"

echo "window smoke: passed (screenshot: $artifacts/window-smoke.png)"
