#!/usr/bin/env bash
# The matchmaking host goes onto the game's command line as it is: configuring accepts bare
# host names only. The rule is checked on its own for a table of values, then once through
# a real configure of the project, which must stop with the rule's message.
# Usage: matchmaking_host_check.sh <cmake> <source dir>
set -euo pipefail

cmake="$1"
source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/check.cmake" <<CMAKE
list(APPEND CMAKE_MODULE_PATH "$source/cmake")
include(QhvHostName)
qhv_require_host_name(QHV_DEFAULT_MATCHMAKING_HOST)
CMAKE

check() {  # check <accepted|refused> <value>
  local status=0
  "$cmake" "-DQHV_DEFAULT_MATCHMAKING_HOST=$2" -P "$work/check.cmake" >"$work/out" 2>&1 || status=$?
  if [[ "$1" == accepted && $status -ne 0 ]] || [[ "$1" == refused && $status -eq 0 ]]; then
    echo "\`$2\` should be $1:" >&2
    cat "$work/out" >&2
    exit 1
  fi
}

for host in matchmaking.qhv-cn.example localhost 10.0.0.1 a-b.c0.EXAMPLE; do check accepted "$host"; done
for host in "" "https://mm.example" "mm.example:27015" "mm.example/x" "user@mm.example" \
            "mm example" "mm.example;x" '"mm"' "mm.example\\" "[::1]"; do
  check refused "$host"
done

if "$cmake" -S "$source" -B "$work/build" -G Ninja "-DQHV_DEFAULT_MATCHMAKING_HOST=https://mm.example" \
     >"$work/configure.out" 2>&1; then
  echo "configuring with a URL as the matchmaking host succeeded" >&2
  exit 1
fi
grep -q 'QHV_DEFAULT_MATCHMAKING_HOST must be a bare host name' "$work/configure.out" || {
  echo "the configure error does not name the rule:" >&2
  cat "$work/configure.out" >&2
  exit 1
}
echo "matchmaking host check: passed"
