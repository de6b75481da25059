#!/usr/bin/env bash
# Sets up, builds and starts the launcher. Only what it starts is built: the launcher with its
# page, and the headless host beside it; tests and benchmarks wait for scripts/test.sh.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
cmake --preset dev -DQHV_BUILD_SHELL=ON -DQHV_PAGE=build >/dev/null
cmake --build --preset dev --target qhv-launcher qhv-launcher-host

launcher="build/dev/src/qhv-launcher"
if [[ ! -x "$launcher" ]]; then
  echo "run: the launcher was not built ($launcher is missing)" >&2
  exit 1
fi
exec "$launcher" "$@"
