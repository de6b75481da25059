#!/usr/bin/env bash
# Run under with_xvfb.sh: short-lived clients come and go while others connect, as the smoke
# test's window polls do beside the starting launcher; every connection must be served.
set -uo pipefail
failed=0
for _ in $(seq 1000); do
  xwininfo -root >/dev/null 2>&1 &
  xdpyinfo >/dev/null 2>&1 || failed=$((failed + 1))
done
wait
if ((failed > 0)); then
  echo "clients come and go: $failed of 1000 connections were refused" >&2
  exit 1
fi
echo "clients come and go: 1000 connections served"
