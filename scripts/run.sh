#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client on the embedded main server.
# With the embedded main server and the IP-echo service on this machine, it
# also starts the echo service on loopback when nothing answers on its port,
# and stops it again when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only the client and the echo service; the test command builds the rest into
# the same folder with the same configuration.
bash scripts/build.sh --target halvoren --target halvoren-echo

ini="${XDG_CONFIG_HOME:-$HOME/.config}/Halvoren/Halvoren.ini"
# setting GROUP KEY DEFAULT: a value of the client's settings file.
setting() {
  local value=""
  if [[ -f "$ini" ]]; then
    value=$(awk -v group="[$1]" -v key="$2" '
      $0 == group { inside = 1; next }
      /^\[/ { inside = 0 }
      inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$ini")
  fi
  echo "${value:-$3}"
}

driver=$(setting MainServer Driver QSQLITE)
echo_host=$(setting MainServer EchoHost 127.0.0.1)
echo_port=$(setting MainServer EchoPort 2000)
echo_pid=""
if [[ "${driver^^}" != "QPSQL" && "$echo_host" =~ ^127\.[0-9]+\.[0-9]+\.[0-9]+$ && "$echo_port" =~ ^[0-9]+$ ]] \
  && ! (exec 3<>"/dev/tcp/$echo_host/$echo_port") 2>/dev/null; then
  ./build/tools/halvoren-echo "$echo_host" "$echo_port" &
  echo_pid=$!
  trap 'kill "$echo_pid" 2>/dev/null || true' EXIT
fi

status=0
./build/src/app/halvoren "$@" || status=$?
exit "$status"
