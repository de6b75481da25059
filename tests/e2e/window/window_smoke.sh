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
mkdir -p "$artifacts"
rm -f "$artifacts/window-smoke.png"

test_name="window smoke"
source "$(dirname "${BASH_SOURCE[0]}")/window_session.sh"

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
