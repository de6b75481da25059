#!/usr/bin/env bash
# Sets up, builds (warnings as errors; the CMake build builds the page with npm) and runs
# every test: the page's unit and browser tests (the last of them through the real headless
# host), then the back end's tests through CTest, then the Windows build's tests under Wine,
# then a short run of every fuzz target.
# Exits non-zero on any failure.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# Each stage says how long it took, so a slow CI run shows where its time went.
stage_name=""
stage_started=$SECONDS
stage() {
  if [[ -n "$stage_name" ]]; then
    echo "== $stage_name took $((SECONDS - stage_started)) s"
  fi
  stage_name="$1"
  stage_started=$SECONDS
  [[ -z "$stage_name" ]] || echo "== $stage_name"
}

stage "set-up"
bash scripts/setup.sh

stage "back end: configure and build"
cmake --preset ci >/dev/null
cmake --build --preset ci

# The CMake build above has built (and type-checked) the page with npm and embedded it.
stage "page: lint, unit tests, browser tests"
export QHV_HOST_BIN="$here/build/ci/src/qhv-launcher-host"
(cd frontend && npm run --silent lint && npm test --silent && npm run --silent e2e)

stage "back end: tests"
ctest --preset ci --output-on-failure -j "$(nproc)"

stage "Windows: cross build and its tests under Wine"
bash scripts/test-windows.sh

stage "fuzzing: every target for 30 s"
bash scripts/fuzz.sh 30
stage ""
echo "== every stage passed in $SECONDS s"
