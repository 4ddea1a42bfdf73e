#!/usr/bin/env bash
# Installs what is missing, builds, starts a throw-away PostgreSQL cluster on a
# free loopback port, and runs every test with ctest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
bash scripts/build.sh

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
pgdir=$(mktemp -d /tmp/halvoren-pg.XXXXXX)
cleanup() {
  if [[ -f "$pgdir/data/postmaster.pid" ]]; then
    runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$pgdir"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()' 2>/dev/null || echo 55432)
chown postgres "$pgdir"
chmod 700 "$pgdir"
runuser -u postgres -- "$pgbin/initdb" -D "$pgdir/data" -U postgres --auth=trust -E UTF8 >/dev/null
runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$pgdir -c fsync=off" start >/dev/null
runuser -u postgres -- "$pgbin/psql" -q -h 127.0.0.1 -p "$port" -U postgres -d postgres \
  -c "CREATE ROLE tolbu LOGIN CREATEDB PASSWORD 'tolbu'" -c "CREATE DATABASE halvoren OWNER tolbu" >/dev/null

export HALVOREN_TEST_PG_HOST=127.0.0.1
export HALVOREN_TEST_PG_PORT=$port
export HALVOREN_TEST_PG_USER=tolbu
export HALVOREN_TEST_PG_PASSWORD=tolbu
export HALVOREN_TEST_PG_DATABASE=halvoren

cd build
ctest --output-on-failure --parallel "$(nproc)"
