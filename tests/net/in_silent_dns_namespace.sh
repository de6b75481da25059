#!/bin/sh
# Runs a test program in private user, network and mount namespaces: loopback is the only
# network, and /etc/resolv.conf names a server on 127.0.0.1:53 that the program itself
# binds and never answers, so every name lookup that reaches DNS hangs. The machine's own
# settings stay untouched. Exits 77 (skipped) with the reason when the namespaces cannot
# be made here.
set -u
program="$1"
shift
skip() {
  echo "skipped: $*"
  exit 77
}
command -v unshare >/dev/null 2>&1 || skip "no unshare program"
command -v ip >/dev/null 2>&1 || skip "no ip program to bring loopback up"
[ -e /etc/resolv.conf ] || skip "no /etc/resolv.conf to cover"
unshare -rnm true 2>/dev/null || skip "this machine does not allow user, network and mount namespaces (unshare -rnm)"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# One try of 30 s (the longest the system's resolver accepts): far past any limit a test sets.
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$dir/resolv.conf"
QHV_SILENT_DNS=1 unshare -rnm sh -c '
  ip link set lo up || exit 1
  mount --bind "$0" /etc/resolv.conf || exit 1
  exec "$@"' "$dir/resolv.conf" "$program" "$@"
