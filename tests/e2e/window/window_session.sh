# The start of a window test, sourced by its scripts: a launcher with folders of its own in a
# fresh work folder, a bounded wait, a failure that shows the launcher's output and log, and
# the launcher's main window. Before sourcing, the script sets `test_name` (the prefix of its
# messages) and `launcher`; it may define `on_failure` for what else a failure keeps.
title='QHV 中国镜像启动器'
work="$(mktemp -d)"
pid=""
finish() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  # The web view's helper processes may still be writing below $work for a moment after the
  # launcher has ended; the clean-up is not what a test checks, so it never fails it.
  for _ in $(seq 100); do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$test_name: could not remove $work" >&2
}
trap finish EXIT

fail() {
  echo "$test_name: $*" >&2
  if declare -F on_failure >/dev/null; then on_failure; fi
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
  echo "$test_name: $what after $((SECONDS - started)) s (at $SECONDS s)"
}

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/run"
export SPDLOG_LEVEL=debug
# A bare X server, as on a machine without a desktop session: no session bus and no settings
# backend chosen for the launcher, which finds its own way without them.
unset DBUS_SESSION_BUS_ADDRESS GSETTINGS_BACKEND
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
log_dir="$XDG_DATA_HOME/com.qhv-cn.launcher/logs"

"$launcher" >"$work/launcher.out" 2>&1 &
pid=$!

main_windows() { xwininfo -root -tree | grep -F "\"$title\"" || true; }
has_main_window() { [[ -n "$(main_windows)" ]]; }
wait_for 90 "the main window" has_main_window
