#!/usr/bin/env bash
# A private PostgreSQL server for the tests: start STATE_DIR | stop STATE_DIR.
# start initdb's a cluster in a fresh temporary folder owned by an unprivileged
# user (the tests run as root, and the server refuses to), listens on a free
# port of 127.0.0.1 and on a socket in that folder, creates the database and
# writes its connection URI to STATE_DIR/uri. One role, veltrano_pw, must give a
# password over TCP (no trust for it there): STATE_DIR/password_role holds its
# name and password for the prompt tests. stop ends it and removes the folder.
set -euo pipefail
action=${1:?start or stop}
state=${2:?state folder}
run_as=${PG_TEST_USER:-nobody}
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$pg_bin" ] || { echo "PostgreSQL server binaries are missing (scripts/deps.sh test installs them)" >&2; exit 1; }

as_user() {
  if [ "$(id -u)" = 0 ]; then runuser -u "$run_as" -- "$@"; else "$@"; fi
}

stop_server() {
  local dir
  dir=$(cat "$state/folder" 2>/dev/null || true)
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    as_user "$pg_bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  [ -n "$dir" ] && rm -rf -- "$dir"
  rm -f -- "$state/folder" "$state/uri" "$state/password_role"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case "$action" in
start)
  mkdir -p "$state"
  stop_server  # a server left over by an interrupted run
  dir=$(mktemp -d /tmp/veltrano-pg.XXXXXX)
  echo "$dir" >"$state/folder"
  trap 'stop_server' ERR
  [ "$(id -u)" = 0 ] && chown "$run_as" "$dir"
  as_user "$pg_bin/initdb" -D "$dir/data" -U veltrano -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log"
  # The first matching line wins, so this one goes before initdb's trust lines.
  as_user sh -c 'hba=$1/data/pg_hba.conf; { echo "host all veltrano_pw 127.0.0.1/32 scram-sha-256"; cat "$hba"; } >"$1/hba.new" && cat "$1/hba.new" >"$hba"' sh "$dir"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    if as_user "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
         -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
         start >/dev/null; then
      break
    fi
    [ "$attempt" = 5 ] && { cat "$dir/server.log" >&2; false; }
  done
  as_user "$pg_bin/createdb" -h "$dir" -p "$port" -U veltrano veltrano_test
  password=$(python3 -c 'import secrets; print(secrets.token_hex(12))')
  as_user "$pg_bin/psql" -q -h "$dir" -p "$port" -U veltrano -d veltrano_test -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE veltrano_pw LOGIN PASSWORD '$password'" >/dev/null
  echo "veltrano_pw $password" >"$state/password_role"
  echo "postgresql://veltrano@127.0.0.1:$port/veltrano_test" >"$state/uri"
  echo "PostgreSQL test server on 127.0.0.1:$port ($dir)"
  ;;
stop)
  stop_server
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac
