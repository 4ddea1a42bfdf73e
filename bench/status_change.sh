#!/usr/bin/env bash
# What a status change of many players costs the main server, on both
# engines: ROWS players are seeded "Online" in one INSERT, then one UPDATE sets
# every one of them "Offline" in a transaction that is rolled back (as an
# operator's clean-up after a crash of the server would, without keeping it),
# once with the status-count triggers and once with them disabled. Prints the
# seconds of each step and checks that the kept counts equal the rows'.
#
#   bash bench/status_change.sh [ROWS]   (default: 16000)
#
# PostgreSQL runs on a throw-away cluster (run as root, or as a user who may
# run the PostgreSQL 15 programs); the embedded engine on a temporary file
# through the sqlite3 program.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-16000}
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
as_pg() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}
dir=$(mktemp -d /tmp/halvoren-status.XXXXXX)
cleanup() {
  if [[ -f "$dir/data/postmaster.pid" ]]; then
    as_pg "$pgbin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
if [[ $(id -u) -eq 0 ]]; then chown postgres "$dir"; fi
chmod 700 "$dir"

seed="INSERT INTO T_HVUSERPROFILES (UniqueID, DateCreated, UniqueUserName, Email1, OnOffLineStatus)
  SELECT '{BENCH-' || i || '}', '2026-01-01T00:00:00Z', 'player' || i, 'p' || i || '@example.org', 'Online'
  FROM generate_series(1, $rows) AS i;"
change="UPDATE T_HVUSERPROFILES SET OnOffLineStatus = 'Offline' WHERE OnOffLineStatus = 'Online';"
# Kept counts that differ from the rows' counts (none expected).
differ="SELECT COUNT(*) FROM (SELECT OnOffLineStatus, COUNT(*) AS n FROM T_HVUSERPROFILES GROUP BY OnOffLineStatus) r
  FULL JOIN (SELECT OnOffLineStatus, Players AS n FROM V_HVSTATUSCOUNTS WHERE Players <> 0) k
  ON r.OnOffLineStatus = k.OnOffLineStatus WHERE r.n IS DISTINCT FROM k.n;"

# Seconds from the timer lines of psql ("Time: 12.3 ms ...") or sqlite3
# ("Run Time: real 0.012 ..."): the last one printed.
pg_seconds() { grep -E '^Time: ' | tail -n 1 | awk '{ printf "%.2f", $2 / 1000 }'; }
lite_seconds() { grep -E '^Run Time: ' | tail -n 1 | awk '{ printf "%.2f", $4 }'; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
as_pg "$pgbin/initdb" -D "$dir/data" -U postgres --auth-local=trust -E UTF8 >/dev/null 2>&1
as_pg "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-c listen_addresses= -c port=$port -c unix_socket_directories=$dir" start >/dev/null
psql=(as_pg "$pgbin/psql" -X -q -h "$dir" -p "$port" -U postgres -v ON_ERROR_STOP=1)
"${psql[@]}" -d postgres -c "CREATE DATABASE halvoren" >/dev/null
PGOPTIONS="-c client_min_messages=warning" "${psql[@]}" -d halvoren -f db/postgresql.sql >/dev/null
pg_seed=$("${psql[@]}" -d halvoren -c '\timing on' -c "$seed" | pg_seconds)
"${psql[@]}" -d halvoren -c "VACUUM ANALYZE" >/dev/null
pg_change=$("${psql[@]}" -d halvoren -c '\timing on' -c 'BEGIN' -c "$change" -c 'ROLLBACK' | grep -E '^Time: ' |
  sed -n 2p | pg_seconds)
pg_bare=$("${psql[@]}" -d halvoren -c '\timing on' -c 'BEGIN' \
  -c 'ALTER TABLE T_HVUSERPROFILES DISABLE TRIGGER USER' -c "$change" -c 'ROLLBACK' | grep -E '^Time: ' |
  sed -n 3p | pg_seconds)
pg_differ=$("${psql[@]}" -d halvoren -At -c "$differ")

lite="$dir/main.db"
sed -e '/^\\ir schema.sql/{r db/schema.sql' -e 'd}' db/sqlite.sql | sqlite3 "$lite"
lite_seed=$(printf '.timer on\nWITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d)\n%s\n' \
  "$rows" "${seed/generate_series(1, $rows)/n}" | sqlite3 "$lite" | lite_seconds)
lite_change=$(printf 'BEGIN;\n.timer on\n%s\n.timer off\nROLLBACK;\n' "$change" | sqlite3 "$lite" | lite_seconds)
# The embedded file's triggers cannot be disabled: the bare figure drops them
# inside the transaction that is rolled back.
lite_bare=$(printf 'BEGIN;\n%s\n.timer on\n%s\n.timer off\nROLLBACK;\n' \
  "$(sqlite3 "$lite" "SELECT 'DROP TRIGGER ' || name || ';' FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'T_HVUSERPROFILES'")" \
  "$change" | sqlite3 "$lite" | lite_seconds)
lite_differ=$(sqlite3 "$lite" "$differ")

printf '%-11s %8s %10s %10s %16s %s\n' engine players "seed (s)" "update (s)" "no triggers (s)" "counts differing"
printf '%-11s %8d %10s %10s %16s %s\n' postgresql "$rows" "$pg_seed" "$pg_change" "$pg_bare" "$pg_differ"
printf '%-11s %8d %10s %10s %16s %s\n' sqlite "$rows" "$lite_seed" "$lite_change" "$lite_bare" "$lite_differ"
