#!/usr/bin/env bash
# Installs what is missing, builds (compiler warnings are errors), starts a
# throw-away PostgreSQL cluster on a free loopback port, and runs every test
# with ctest. Exits non-zero on any failure.
#   --asan  builds into build-asan with AddressSanitizer and UBSan (any
#           undefined behaviour stops the test) and runs every test there.
#   -- ARGS after the options go to ctest (e.g. -- -R test_chat), to run a
#           part of the suite against the same throw-away cluster.
set -euo pipefail
cd "$(dirname "$0")/.."
builddir=build
buildargs=()
if [[ "${1:-}" == "--asan" ]]; then
  shift
  builddir=build-asan
  buildargs+=(-DHALVOREN_SANITIZE=ON)
  # Leaks are reported; only the ones listed in scripts/lsan.supp (allocations
  # the system libraries keep until exit) are not.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
ctestargs=()
if [[ "${1:-}" == "--" ]]; then
  shift
  ctestargs=("$@")
elif [[ -n "${1:-}" ]]; then
  echo "usage: $0 [--asan] [-- ctest arguments]" >&2
  exit 2
fi
bash scripts/install-deps.sh --tests
bash scripts/build.sh --dir "$builddir" ${buildargs[@]+"${buildargs[@]}"}

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [[ -z "$pgbin" ]]; then
  echo "PostgreSQL is not installed (scripts/install-deps.sh --tests installs it)" >&2
  exit 1
fi
# The server refuses to run as root: as root (CI) it runs as the postgres user.
as_pg() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}
pgdir=$(mktemp -d /tmp/halvoren-pg.XXXXXX)
cleanup() {
  if [[ -f "$pgdir/pgbouncer.pid" ]]; then
    kill "$(cat "$pgdir/pgbouncer.pid")" 2>/dev/null || true
  fi
  if [[ -f "$pgdir/data/postmaster.pid" ]]; then
    as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$pgdir"
}
trap cleanup EXIT

# A free loopback port: one the kernel hands out, else one where nothing answers.
free_port() {
  local found
  found=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()' 2>/dev/null || true)
  if [[ -z "$found" ]]; then
    for candidate in $(shuf -i 20000-60999 -n 50); do
      if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        found=$candidate
        break
      fi
    done
  fi
  echo "$found"
}
port=$(free_port)
[[ -n "$port" ]] || { echo "no free loopback port for PostgreSQL" >&2; exit 1; }

if [[ $(id -u) -eq 0 ]]; then chown postgres "$pgdir"; fi
chmod 700 "$pgdir"
# Passwords on TCP; the administrator reaches the server only through the
# socket inside the private folder.
as_pg "$pgbin/initdb" -D "$pgdir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 -E UTF8 >/dev/null
as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$pgdir -c fsync=off" start >/dev/null
as_pg "$pgbin/psql" -q -h "$pgdir" -p "$port" -U postgres -d postgres \
  -c "CREATE ROLE tolbu LOGIN CREATEDB PASSWORD 'tolbu'" -c "CREATE DATABASE halvoren OWNER tolbu" >/dev/null

# PgBouncer in session mode in front of the cluster, on a port of its own:
# the tests of a client behind a pooler log on through it. Every database of
# the cluster is reachable through it, the test databases made later too.
poolerport=$(free_port)
while [[ "$poolerport" == "$port" ]]; do poolerport=$(free_port); done
[[ -n "$poolerport" ]] || { echo "no free loopback port for PgBouncer" >&2; exit 1; }
cat >"$pgdir/pgbouncer.ini" <<INI
[databases]
* = host=127.0.0.1 port=$port

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $poolerport
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $pgdir/userlist.txt
pool_mode = session
max_client_conn = 500
default_pool_size = 100
ignore_startup_parameters = extra_float_digits
logfile = $pgdir/pgbouncer.log
pidfile = $pgdir/pgbouncer.pid
INI
echo '"tolbu" "tolbu"' >"$pgdir/userlist.txt"
chmod 600 "$pgdir/userlist.txt"
if [[ $(id -u) -eq 0 ]]; then chown postgres "$pgdir/pgbouncer.ini" "$pgdir/userlist.txt"; fi
# Like the server, it refuses to run as root.
as_pg /usr/sbin/pgbouncer -d -q "$pgdir/pgbouncer.ini"
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$poolerport") 2>/dev/null && break
  sleep 0.1
done

export HALVOREN_TEST_PG_HOST=127.0.0.1
export HALVOREN_TEST_PGBOUNCER_PORT=$poolerport
export HALVOREN_TEST_PG_PORT=$port
export HALVOREN_TEST_PG_USER=tolbu
export HALVOREN_TEST_PG_PASSWORD=tolbu
export HALVOREN_TEST_PG_DATABASE=halvoren

cd "$builddir"
ctest --output-on-failure --parallel "$(nproc)" ${ctestargs[@]+"${ctestargs[@]}"}
