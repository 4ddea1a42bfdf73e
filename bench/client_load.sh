#!/usr/bin/env bash
# What a PostgreSQL main server carries when every client holds its one
# connection: CLIENTS sessions (pgbench, one per client, each statement
# prepared once per session as the client does) make the periodic reads of
# idle clients at the client's pace (the relay command and chat polls every
# 5 seconds, a presence refresh of ten contacts and the four counts every 30
# seconds) against 100,000 registered players, on a throw-away cluster with
# max_connections MAX. Prints each read's latency (median, p99, max) over
# SECONDS, as a client waits for it (from its scheduled start).
#
#   bash bench/client_load.sh [CLIENTS [MAX [SECONDS]]]   (defaults: 490 500 60)
#
# Run as root (the cluster runs as the postgres user) or as a user who may run
# the PostgreSQL 15 programs; needs the postgresql package (pgbench).
set -euo pipefail
cd "$(dirname "$0")/.."
clients=${1:-490}
max=${2:-500}
seconds=${3:-60}
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
as_pg() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}
dir=$(mktemp -d /tmp/halvoren-load.XXXXXX)
cleanup() {
  if [[ -f "$dir/data/postmaster.pid" ]]; then
    as_pg "$pgbin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
if [[ $(id -u) -eq 0 ]]; then chown postgres "$dir"; fi
chmod 700 "$dir"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
as_pg "$pgbin/initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 -E UTF8 >/dev/null
as_pg "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c max_connections=$max" start >/dev/null
psql=(as_pg "$pgbin/psql" -q -h "$dir" -p "$port" -U postgres)
"${psql[@]}" -d postgres -c "CREATE DATABASE halvoren" >/dev/null
"${psql[@]}" -d halvoren -v ON_ERROR_STOP=1 -f db/postgresql.sql >/dev/null
# 100,000 players: 90 % offline, 5 % online, 3 % awaiting, 2 % playing.
"${psql[@]}" -d halvoren -v ON_ERROR_STOP=1 -c "
  INSERT INTO T_HVUSERPROFILES (UniqueID, DateCreated, UniqueUserName, Email1, OnOffLineStatus)
  SELECT '{BENCH-' || i || '}', '2026-01-01T00:00:00Z', 'player' || i, 'p' || i || '@example.org',
         CASE WHEN i % 100 < 90 THEN 'Offline' WHEN i % 100 < 95 THEN 'Online'
              WHEN i % 100 < 98 THEN 'Awaiting A Challenge' ELSE 'Playing In A Match' END
  FROM generate_series(1, 100000) AS i" >/dev/null
"${psql[@]}" -d halvoren -c "VACUUM ANALYZE" >/dev/null

# Per client and 30 seconds: six command polls, six chat polls, one refresh.
rate=$(python3 -c "print(round($clients * 13 / 30, 1))")
cp bench/client_load/*.sql "$dir/"
chmod a+r "$dir"/*.sql
(cd "$dir" && as_pg "$pgbin/pgbench" -n -h "$dir" -p "$port" -U postgres -M prepared \
  -c "$clients" -j 4 -R "$rate" -T "$seconds" --log --log-prefix="$dir/tx" \
  -f "$dir/commands.sql@6" -f "$dir/messages.sql@6" -f "$dir/presence.sql@1" halvoren) | grep -E \
  'number of clients|number of failed|latency average|rate limit schedule lag|tps' || true
echo "server: max_connections $max; sessions open during the run: $clients"
# Log lines: client, transaction, latency (us, from the scheduled start),
# script, end (s, us), lag. The first 10 seconds, while every session
# prepares its statements and fills its caches, are shown apart.
cat "$dir"/tx* | python3 -c '
import sys
names = ["command poll", "chat poll", "presence refresh"]
rows = [line.split() for line in sys.stdin]
start = min(int(f[4]) for f in rows)
for title, keep in (("whole run", lambda t: True), ("after the first 10 s", lambda t: t >= start + 10)):
    print(title + ":")
    for k, name in enumerate(names):
        v = sorted(int(f[2]) for f in rows if int(f[3]) == k and keep(int(f[4])))
        if not v:
            continue
        pick = lambda q: v[min(len(v) - 1, int(q * len(v)))] / 1000
        print(f"  {name:17s} n={len(v):6d}  median {pick(0.5):7.2f} ms  p99 {pick(0.99):7.2f} ms  max {v[-1]/1000:7.2f} ms")
'
