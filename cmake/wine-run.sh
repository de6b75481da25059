#!/bin/sh
# Runs a Windows program under Wine for CTest: `wine-run.sh <wine> <program> [args...]`.
# The first program of a Wine session starts Wine's own services, and they keep that
# program's standard output open until the session ends, so CTest would wait for it. A
# throw-away start takes that part first, with its output sent nowhere; in a session that
# already runs, it costs a fraction of a second.
#
# Now and then, with many programs starting at once, Wine ends one with a failure before it
# has written a single byte (a GoogleTest program always writes its banner first). Such a
# start is reported on standard error and made once more; a program that fails after
# writing anything fails the test as it is. Standard output still streams to CTest as it
# comes, so a test that runs into its time limit shows how far it got.
wine="$1"
shift
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1

out="$(mktemp "${TMPDIR:-/tmp}/qhv-wine-run.XXXXXX")" || exec "$wine" "$@"
trap 'rm -f "$out" "$out.status"' EXIT
trap "exit 129" HUP; trap "exit 130" INT; trap "exit 143" TERM

run() {
  { "$wine" "$@"; echo "$?" >"$out.status"; } | tee "$out"
  status="$(cat "$out.status" 2>/dev/null || echo 125)"
}

run "$@"
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run: $1 ended with status $status before writing anything; starting it once more" >&2
  run "$@"
fi
if [ "$status" -ne 0 ]; then
  echo "wine-run: $1 ended with status $status" >&2
fi
exit "$status"
