# Sourced by the benchmark scripts: a loopback HTTPS mirror served by Debian's nginx.
#
#   mirror_start ROOT    serves ROOT on https://127.0.0.1:$MIRROR_PORT with a throwaway CA in
#                        $MIRROR_CA; $MIRROR_PID_FILE names the master's pid (its workers are its
#                        children). Answers 1 when nginx is missing or does not start.
#   mirror_stop          stops it and removes its folder.
#
# MIRROR_WORKERS (default: the machine's cores) sets nginx's worker processes.

mirror_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mirror_nginx() {
  if command -v nginx >/dev/null 2>&1; then command -v nginx; return 0; fi
  if [[ -x /usr/sbin/nginx ]]; then echo /usr/sbin/nginx; return 0; fi
  return 1
}

mirror_start() {
  local root="$1" nginx
  nginx="$(mirror_nginx)" || return 1
  command -v openssl >/dev/null || return 1
  MIRROR_PREFIX="$(mktemp -d /tmp/qhv-nginx-XXXXXX)"
  local p="$MIRROR_PREFIX"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=qhv bench CA" \
    -keyout "$p/ca.key" -out "$p/ca.crt" >/dev/null 2>&1 || return 1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$p/server.key" -out "$p/server.csr" >/dev/null 2>&1 || return 1
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$p/ext.cnf"
  openssl x509 -req -in "$p/server.csr" -CA "$p/ca.crt" -CAkey "$p/ca.key" -CAcreateserial -days 2 \
    -extfile "$p/ext.cnf" -out "$p/server.crt" >/dev/null 2>&1 || return 1
  local workers="${MIRROR_WORKERS:-$(nproc)}" attempt port
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 30000))
    sed -e "s|@PREFIX@|$p|g" -e "s|@ROOT@|$root|g" -e "s|@PORT@|$port|g" -e "s|@WORKERS@|$workers|g" \
      "$mirror_here/nginx.conf.in" >"$p/nginx.conf"
    # Without daemon off nginx returns once it listens, or fails when the port is taken.
    if "$nginx" -p "$p" -c "$p/nginx.conf" -e "$p/error.log" 2>>"$p/start.log"; then
      # The master writes its pid once it has left the foreground.
      local waited=0
      while [[ ! -s "$p/nginx.pid" ]] && ((waited < 100)); do sleep 0.1; waited=$((waited + 1)); done
      [[ -s "$p/nginx.pid" ]] || break
      MIRROR_PORT="$port"
      MIRROR_CA="$p/ca.crt"
      MIRROR_PID_FILE="$p/nginx.pid"
      return 0
    fi
  done
  cat "$p/start.log" >&2
  rm -rf "$p"
  return 1
}

mirror_stop() {
  [[ -n "${MIRROR_PID_FILE:-}" && -f "$MIRROR_PID_FILE" ]] || return 0
  local pid
  pid="$(cat "$MIRROR_PID_FILE")"
  kill -QUIT "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  rm -rf "$MIRROR_PREFIX"
  MIRROR_PID_FILE=""
}

# For a benchmark script: a mirror root under DIR served by nginx, with the programs' options in
# MIRROR_ARGS (empty, for the programs' own loopback server, when nginx is missing or
# QHV_BENCH_MIRROR=loopback). Pair with `trap mirror_end EXIT`.
mirror_begin() {
  MIRROR_ARGS=()
  MIRROR_ROOT=""
  [[ "${QHV_BENCH_MIRROR:-nginx}" != loopback ]] || return 0
  MIRROR_ROOT="$(mktemp -d "$1/qhv-mirror-XXXXXX")"
  chmod 755 "$MIRROR_ROOT"  # nginx's workers run as nobody
  if mirror_start "$MIRROR_ROOT"; then
    MIRROR_ARGS=(--mirror-port "$MIRROR_PORT" --mirror-root "$MIRROR_ROOT" --mirror-ca "$MIRROR_CA"
                 --mirror-pid-file "$MIRROR_PID_FILE")
  else
    echo "bench: nginx is missing or did not start; serving from the tests' loopback server" >&2
    rm -rf "$MIRROR_ROOT"
    MIRROR_ROOT=""
  fi
}

mirror_end() {
  mirror_stop
  [[ -z "${MIRROR_ROOT:-}" ]] || rm -rf "$MIRROR_ROOT"
}
