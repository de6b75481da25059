#!/usr/bin/env bash
# The headless host end to end under Wine: the end-to-end test program's Wine cases against a
# Windows build's qhv-launcher-host.exe. The test CA goes into the system's store for the run
# (Windows' TLS under Wine trusts the host's roots, nothing else) and is removed after, also
# when the run fails; the run uses a fresh Wine prefix unless WINEPREFIX is set.
#   scripts/wine-e2e.sh E2E_TESTS QHV_TEST_CA HOST_EXE [GoogleTest arguments...]
# E2E_TESTS and QHV_TEST_CA are the Linux build's e2e_host_tests and qhv-test-ca. Fails when
# any of the three is missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/wine-run.sh"

[[ $# -ge 3 ]] || { echo "usage: $0 E2E_TESTS QHV_TEST_CA HOST_EXE [GoogleTest arguments...]" >&2; exit 2; }
tests="$1" make_ca="$2" exe="$3"
shift 3
for program in "$tests" "$make_ca"; do
  [[ -x "$program" ]] || { echo "wine-e2e: $program is missing: build the ci preset first" >&2; exit 1; }
done
[[ -f "$exe" ]] || { echo "wine-e2e: $exe is missing: build the windows-wine preset first" >&2; exit 1; }
command -v wine >/dev/null || { echo "wine-e2e: wine is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qhv-wine-e2e.XXXXXX")"
finish() {
  local status=$?
  wine_run_end || status=1
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

"$make_ca" "$work/ca" >/dev/null
wine_trust_ca "$work/ca/ca.pem"
[[ -n "${WINEPREFIX:-}" ]] || wine_prefix_begin

# Bounded below CTest's limit for this test, so the trap always runs.
QHV_E2E_WINE_HOST="$exe" QHV_E2E_CA_DIR="$work/ca" \
  timeout -k 10 600 "$tests" --gtest_filter='Hosts/HostE2e.*/wine' "$@"
