#!/usr/bin/env bash
# Sets up, builds (warnings as errors) and runs every test: the page's unit and browser
# tests (the last of them through the real headless host), then the back end's tests through
# CTest, then a short run of every fuzz target. Exits non-zero on any failure.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh

echo "== back end: configure and build"
cmake --preset ci >/dev/null
cmake --build --preset ci

if [[ -f frontend/package.json ]]; then
  echo "== page: build, unit tests, browser tests"
  host_bin="$here/build/ci/src/qhv-launcher-host"
  [[ -x "$host_bin" ]] && export QHV_HOST_BIN="$host_bin"
  (cd frontend && npm run --silent build && npm run --silent lint && npm test --silent && npm run --silent e2e)
fi

echo "== back end: tests"
ctest --preset ci --output-on-failure -j "$(nproc)"

echo "== fuzzing: every target for 30 s"
bash scripts/fuzz.sh 30
