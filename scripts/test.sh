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

# The Windows build's libraries build beside the Linux stages, at the lowest priority: they
# take the processor time that those leave (the page's browser tests wait more than they
# compute), and the Windows stage waits for them.
mkdir -p build
deps_log="$here/build/windows-deps.log"
export QHV_WINDOWS_DEPS_PREFIX="$here/build/windows-wine/third-party/prefix"
nice -n 19 bash scripts/windows-deps.sh "$QHV_WINDOWS_DEPS_PREFIX" >"$deps_log" 2>&1 &
deps_pid=$!
trap 'kill "$deps_pid" 2>/dev/null || true' EXIT

stage "back end: configure and build"
cmake --preset ci >/dev/null
cmake --build --preset ci

# The CMake build above has built (and type-checked) the page with npm and embedded it.
stage "page: lint, unit tests, browser tests"
export QHV_HOST_BIN="$here/build/ci/src/qhv-launcher-host"
(cd frontend && npm run --silent lint && npm test --silent && npm run --silent e2e)

stage "back end: tests"
ctest --preset ci --output-on-failure -j "$(nproc)"

stage "Windows: its libraries (built beside the stages above)"
deps_status=0
wait "$deps_pid" || deps_status=$?
cat "$deps_log"
if ((deps_status != 0)); then
  echo "== scripts/windows-deps.sh failed (exit status $deps_status)"
  exit 1
fi

stage "Windows: cross build and its tests under Wine"
bash scripts/test-windows.sh

stage "fuzzing: every target for 30 s"
bash scripts/fuzz.sh 30
stage ""
echo "== every stage passed in $SECONDS s"
