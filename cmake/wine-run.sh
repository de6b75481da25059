#!/bin/sh
# Runs a Windows program under Wine for CTest: `wine-run.sh <wine> <program> [args...]`.
# The first program of a Wine session starts Wine's own services, and they keep that
# program's standard output open until the session ends, so CTest would wait for it. A
# throw-away start takes that part first, with its output sent nowhere; in a session that
# already runs, it costs a fraction of a second.
wine="$1"
shift
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
exec "$wine" "$@"
