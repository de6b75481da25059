#!/usr/bin/env bash
# Without the page's npm packages a build with the window must not embed the placeholder
# page unasked: configuring fails and names the set-up script. Asked for by name, or without
# the window, configuring succeeds.
# Usage: configure_without_page.sh <cmake> <source dir>
set -euo pipefail

cmake="$1"
source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
tar -C "$source" --exclude=./build --exclude=./.git --exclude=./frontend/node_modules \
    --exclude=./frontend/dist --exclude=./frontend/dist-e2e --exclude=./frontend/test-results \
    -cf - . | tar -C "$work/src" -xf -
[[ ! -e "$work/src/frontend/node_modules" ]] || { echo "the copy still has node_modules" >&2; exit 1; }

configure() {  # configure <name> <cache settings...>
  local name="$1"
  shift
  "$cmake" -S "$work/src" -B "$work/$name" -G Ninja -DQHV_BUILD_TESTS=OFF -DQHV_BUILD_BENCH=OFF "$@" \
    >"$work/$name.out" 2>&1
}

if configure default; then
  echo "configuring with the window and without the page's packages succeeded:" >&2
  cat "$work/default.out" >&2
  exit 1
fi
grep -q 'bash scripts/setup.sh' "$work/default.out" || {
  echo "the configure error does not name bash scripts/setup.sh:" >&2
  cat "$work/default.out" >&2
  exit 1
}

for settings in "-DQHV_PAGE=placeholder" "-DQHV_BUILD_SHELL=OFF"; do
  configure "${settings#-D}" "$settings" || {
    echo "configuring with $settings failed:" >&2
    cat "$work/${settings#-D}.out" >&2
    exit 1
  }
done
echo "configure without page packages: passed"
