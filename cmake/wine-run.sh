#!/bin/sh
# Runs a Windows program under Wine for CTest: `wine-run.sh <wine> <program> [args...]`.
# The first program of a Wine session starts Wine's own services, and they keep that
# program's standard output open until the session ends, so CTest would wait for it. A
# throw-away start takes that part first, with its output sent nowhere; in a session that
# already runs, it costs a fraction of a second.
#
# The program writes into files, which are copied to CTest as they grow until it ends:
# processes that Wine starts on a program's behalf (its desktop, for one) inherit its
# standard handles and outlive it, and on a pipe they would hold CTest's read open.
#
# Now and then, with many programs starting at once, Wine ends one with a failure before it
# has written a single byte (a GoogleTest program always writes its banner first). Such a
# start is reported on standard error and made once more; a program that fails after
# writing anything fails the test as it is.
wine="$1"
shift
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1

out="$(mktemp "${TMPDIR:-/tmp}/qhv-wine-run.XXXXXX")" || exit 125
trap 'rm -f "$out" "$out.err"' EXIT
trap "exit 129" HUP; trap "exit 130" INT; trap "exit 143" TERM
# A program started in the background would read the null device, not ours (when we have
# one: CTest may give none).
if [ -e /proc/self/fd/0 ]; then exec 3<&0; else exec 3</dev/null; fi

run() {
  : >"$out"
  : >"$out.err"
  "$wine" "$@" <&3 3<&- >>"$out" 2>>"$out.err" &
  program=$!
  tail -f -s 0.1 -n +1 --pid="$program" "$out" &
  copy_out=$!
  tail -f -s 0.1 -n +1 --pid="$program" "$out.err" >&2 &
  copy_err=$!
  wait "$program"
  status=$?
  wait "$copy_out" "$copy_err"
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
