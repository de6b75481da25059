#!/usr/bin/env bash
# Puts a test CA into the system's certificate store, or takes it out again:
#   scripts/system-ca.sh add PEM      (prints nothing; the CA is trusted system-wide until removed)
#   scripts/system-ca.sh remove PEM
# For runs whose client trusts only the system's store (a Windows host under Wine, whose TLS
# reads the host's roots). Callers remove the CA in an EXIT trap. Needs root and
# update-ca-certificates (Debian's ca-certificates).
set -euo pipefail

usage() { echo "usage: $0 add|remove PEM" >&2; exit 2; }
[[ $# -eq 2 ]] || usage
action="$1"
pem="$2"
[[ -f "$pem" ]] || { echo "system-ca: no such file: $pem" >&2; exit 1; }
command -v update-ca-certificates >/dev/null || { echo "system-ca: update-ca-certificates is missing (apt-get install ca-certificates)" >&2; exit 1; }
[[ "$(id -u)" -eq 0 ]] || { echo "system-ca: must run as root" >&2; exit 1; }
openssl x509 -in "$pem" -noout >/dev/null 2>&1 || { echo "system-ca: $pem is not a PEM certificate" >&2; exit 1; }

# Named by the certificate's fingerprint, so runs with different CAs do not meet.
fingerprint="$(openssl x509 -in "$pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | cut -c1-16)"
target="/usr/local/share/ca-certificates/qhv-test-ca-${fingerprint}.crt"

# One update of the store at a time, whoever runs it.
exec 9>/run/lock/qhv-system-ca.lock
flock -w 120 9 || { echo "system-ca: the store stayed locked for 2 minutes" >&2; exit 1; }
case "$action" in
  add)
    install -m 644 "$pem" "$target"
    ;;
  remove)
    [[ -e "$target" ]] || exit 0
    rm -f "$target"
    ;;
  *) usage ;;
esac
update-ca-certificates >/dev/null 2>&1 || { echo "system-ca: update-ca-certificates failed" >&2; exit 1; }
