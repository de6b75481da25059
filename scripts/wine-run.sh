# Sourced by the scripts that run Windows programs under Wine:
#   wine_prefix_begin   makes a fresh prefix with one wineserver for the whole run and exports
#                       WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES
#   wine_trust_ca PEM   puts a test CA into the system's store (scripts/system-ca.sh) until
#                       wine_run_end: Windows' TLS under Wine trusts the host's roots
#   wine_run_end        takes the CA out again, stops the prefix's wineserver and removes the
#                       prefix (each only if this script made it); call it from an EXIT trap

wine_run_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

wine_prefix_begin() {
  wine_prefix_dir="$(mktemp -d "${TMPDIR:-/tmp}/qhv-wine.XXXXXX")"
  export WINEPREFIX="$wine_prefix_dir" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The prefix is made before any program runs: one made on first use leaves Wine's
  # services holding that program's output, and a reader waiting for its end would wait.
  wineserver -p
  sh "$wine_run_scripts/../cmake/wine-prefix.sh" wineboot wine
}

wine_trust_ca() {
  # Remembered first, so a half-done add is undone too.
  wine_trusted_ca="$1"
  bash "$wine_run_scripts/system-ca.sh" add "$1"
}

wine_run_end() {
  local status=0
  if [[ -n "${wine_trusted_ca:-}" ]]; then
    bash "$wine_run_scripts/system-ca.sh" remove "$wine_trusted_ca" || status=1
    wine_trusted_ca=""
  fi
  if [[ -n "${wine_prefix_dir:-}" ]]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$wine_prefix_dir"
    wine_prefix_dir=""
  fi
  return "$status"
}
