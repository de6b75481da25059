#!/usr/bin/env bash
# Window test of what the player sees, run against an X server (see with_xvfb.sh):
#   - after each of the nine view switches, at 1280x800 and again at 1100x720, the
#     content area shows what the same view shows when it is drawn fresh (after a resize);
#   - the nine views at both sizes are kept as screenshots in the artifact folder;
#   - one open drop-down list is kept as a screenshot;
#   - the folder dialog, cancelled, given a typed path and given one through a crowded folder,
#     leaves no GTK or settings complaint in the log.
# Usage: window_views.sh <qhv-launcher> <artifact folder>
set -euo pipefail

launcher="$1"
artifacts="$2"
# Pixels that may differ between a switched and a fresh picture of the content area
# (text anti-aliasing at the edges of a few glyphs); a view left behind differs by tens of
# thousands.
max_diff="${QHV_WINDOW_MAX_DIFF:-1500}"
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png

test_name="window views"
on_failure() {
  import -window root "$artifacts/failure.png" 2>/dev/null || true
  xwininfo -root -children >&2 || true
}
source "$(dirname "${BASH_SOURCE[0]}")/window_session.sh"

window_id="$(main_windows | awk 'NR == 1 {print $1}')"
settings_loaded() { grep -qE "command load_settings answered ok" "$log_dir"/launcher.log.*; }
wait_for 90 "the page's settings request" settings_loaded

# The sidebar is 88 px wide; its nine buttons sit 60 px apart from y = 104.
sidebar_x=44
view_y() { echo $((104 + 60 * $1)); }
views=(home servers leaderboard teams profile launch_options config_sync settings about)

width=1280
height=800
# dump <file>: the window's pixels as they are (quick to take and to compare).
dump() { xwd -id "$window_id" -silent >"$1"; }
# settle <png> <what>: waits until the window has stayed the same for 1.2 s (the page has
# painted its answers and stopped changing; on a loaded machine a slow answer keeps a
# "loading" picture for a while), then keeps the content area, right of the sidebar.
settle() {
  dump "$work/a.xwd"
  local deadline=$((SECONDS + 60)) same=0
  while ((same < 4)); do
    sleep 0.3
    dump "$work/b.xwd"
    if cmp -s "$work/a.xwd" "$work/b.xwd"; then
      same=$((same + 1))
    else
      same=0
      mv "$work/b.xwd" "$work/a.xwd"
    fi
    ((SECONDS < deadline)) || fail "the picture of $2 did not settle"
  done
  convert "xwd:$work/b.xwd" -crop "$((width - 88))x${height}+88+0" +repage "$1"
}
resize() {
  xdotool windowsize "$window_id" "$1" "$2"
  local want="$1x$2"
  has_size() { xwininfo -id "$window_id" | grep -- "-geometry $want" >/dev/null; }
  wait_for 30 "the window at $want" has_size
}
# A resize makes the web view lay out and paint everything anew.
draw_fresh() {
  resize $((width + 40)) "$height"
  resize "$width" "$height"
}

check_views() {
  local i name diff
  for i in 1 2 3 4 5 6 7 8 0; do
    name="${views[$i]}"
    xdotool mousemove --window "$window_id" "$sidebar_x" "$(view_y "$i")" click 1
    settle "$work/switched.png" "$name"
    draw_fresh
    settle "$artifacts/view-$name-${width}x$height.png" "$name drawn fresh"
    diff="$(compare -metric AE -fuzz 3% "$work/switched.png" "$artifacts/view-$name-${width}x$height.png" null: 2>&1 || true)"
    echo "window views: $name at ${width}x$height: $diff pixels differ from a fresh drawing"
    if ! ((diff <= max_diff)); then
      cp "$work/switched.png" "$artifacts/view-$name-${width}x$height-switched.png"
      fail "$name at ${width}x$height: $diff pixels differ from the fresh drawing (at most $max_diff)"
    fi
  done
}

# The open list of a drop-down (launch options, the interface language) is drawn dark, as
# the page is, not as a light box.
check_open_list() {
  xdotool mousemove --window "$window_id" "$sidebar_x" "$(view_y 5)" click 1
  settle "$work/options.png" "launch options"
  # The drop-down of the first option card at 1280x800; a page whose layout moves it
  # fails below, waiting for the list.
  xdotool mousemove --window "$window_id" 504 182 click 1
  # The list is a top-level window of its own beside the main window.
  open_list() {
    xwininfo -root -children | awk -v main="$(printf '0x%x' "$window_id")" \
      '$1 ~ /^0x/ && $1 != main && $0 !~ /WebKitWebProcess/ && $0 !~ / 10x10\+/ {print $1}' |
      while read -r id; do
        if xwininfo -id "$id" | grep IsViewable >/dev/null; then echo "$id"; fi
      done | grep .
  }
  wait_for 30 "the open list of the language drop-down" open_list
  local list
  list="$(open_list | awk 'NR == 1')"
  import -window "$list" "$artifacts/select-open.png"
  local mean
  mean="$(convert "$artifacts/select-open.png" -colorspace Gray -format '%[fx:int(mean*100)]' info:)"
  echo "window views: the open list's mean brightness is $mean %"
  ((mean < 40)) || fail "the open list is drawn light (mean brightness $mean %, see $artifacts/select-open.png)"
  xdotool key Escape
  list_closed() { ! open_list; }
  wait_for 30 "the list to close" list_closed
}

# The folder dialog opens over the window with its title and closes when cancelled; a path
# typed quickly into it ("/" opens its location entry) is the folder chosen; and none of
# this leaves a GTK or settings complaint in the log.
check_folder_dialog() {
  xdotool mousemove --window "$window_id" "$sidebar_x" "$(view_y 7)" click 1
  settle "$work/settings.png" "settings"
  # To the end of the view, where the install location card sits above two more cards.
  xdotool mousemove --window "$window_id" 700 400 click --repeat 30 --delay 20 5
  settle "$work/settings-end.png" "the end of settings"
  # One letter per folder, that nothing beside it starts with: the entry's inline completion
  # has nothing to add while the names are typed (it may add the closing "/").
  local picked="$HOME/q/r"
  mkdir -p "$picked"
  dialog_windows() { xwininfo -root -tree | grep -F '"选择安装根目录"' || true; }
  has_dialog() { [[ -n "$(dialog_windows)" ]]; }
  no_dialog() { ! has_dialog; }
  open_folder_dialog() {
    # "浏览…" beside the library root at 1280x800; a moved button fails waiting for the dialog.
    xdotool mousemove --window "$window_id" 983 330 click 1
    wait_for 60 "the folder dialog" has_dialog
    local dialog
    dialog="$(dialog_windows | awk 'NR == 1 {print $1}')"
    xprop -id "$dialog" WM_TRANSIENT_FOR | grep "$(printf '0x%x' "$window_id")" >/dev/null ||
      fail "the folder dialog is not kept over the main window: $(xprop -id "$dialog" WM_TRANSIENT_FOR)"
  }
  open_folder_dialog
  xdotool key Escape
  wait_for 30 "the folder dialog to close" no_dialog
  open_folder_dialog
  # "/" opens the location entry with "/" in it; the path typed there is the home's "q/r". The
  # keys come at once, as from a quick typist on a busy machine: before the entry is shown.
  xdotool key --delay 0 slash BackSpace
  xdotool type --delay 0 '~/q/r'
  xdotool key Return
  wait_for 30 "the folder dialog to close on the typed folder" no_dialog
  saved() { grep -rqF "\"$picked\"" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" --include='*.json'; }
  wait_for 30 "the typed folder in the saved settings" saved
  # A path through a crowded folder (the temporary one), typed at typing speed: the entry lists
  # each folder as its name is completed. What it then holds depends on the entry's inline
  # completion, so the dialog is only closed; Escape may first close the completion's list.
  open_folder_dialog
  xdotool key slash
  xdotool type --delay 40 "${work#/}/x"
  escape_closes() { xdotool key Escape && no_dialog; }
  wait_for 30 "the folder dialog to close on Escape" escape_closes
  ! grep -E " (WARN|ERROR) (Gtk|Gdk|GLib|GLib-[A-Za-z]+|dconf): |assertion" "$log_dir"/launcher.log.* ||
    fail "GTK or its settings complained while the folder dialog was used"
}

check_views
check_open_list
check_folder_dialog
width=1100
height=720
resize "$width" "$height"
check_views
echo "window views: passed (screenshots: $artifacts)"
