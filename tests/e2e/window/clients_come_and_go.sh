#!/usr/bin/env bash
# Run under with_xvfb.sh: short-lived clients come and go while others connect, as the smoke
# test's window polls do beside the starting launcher; every connection must be served.
# At most 32 clients linger in the background at once: the server serves a few hundred
# clients at a time, and on a loaded machine unbounded background clients would pile up
# past that limit and be refused for it, not for the fault this test looks for.
set -uo pipefail
failed=0
lingering=0
for _ in $(seq 1000); do
  if ((lingering >= 32)); then
    wait -n
    lingering=$((lingering - 1))
  fi
  xwininfo -root >/dev/null 2>&1 &
  lingering=$((lingering + 1))
  xdpyinfo >/dev/null 2>&1 || failed=$((failed + 1))
done
wait
if ((failed > 0)); then
  echo "clients come and go: $failed of 1000 connections were refused" >&2
  exit 1
fi
echo "clients come and go: 1000 connections served"
