#!/usr/bin/env bash
# Runs a command against a private Xvfb server of its own (the server picks a free display
# and reports it), and stops the server afterwards. Usage: with_xvfb.sh <command> [args...]
set -euo pipefail

screen="${QHV_XVFB_SCREEN:-1400x900x24}"
tmp="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# -noreset: by default the server resets when its last running client leaves, and drops the
# connections still being set up; the smoke test's window polls come and go while the
# launcher is still connecting.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 600); do  # up to 30 s on a loaded machine
  [[ -s "$tmp/display" ]] && break
  sleep 0.05
done
if [[ ! -s "$tmp/display" ]]; then
  echo "with_xvfb: Xvfb did not start" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$(head -n 1 "$tmp/display")"
# No accessibility bus or settings daemon on a bare X server.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
status=0
"$@" || status=$?
if ((status != 0)); then
  # The server's side of a failed run: whether it was still there, and what it said.
  kill -0 "$xvfb_pid" 2>/dev/null || echo "with_xvfb: Xvfb on $DISPLAY had ended" >&2
  echo "--- Xvfb log ($DISPLAY)" >&2
  cat "$tmp/xvfb.log" >&2
fi
exit "$status"
