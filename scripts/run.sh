#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client on the embedded main server.
# With the embedded main server the client itself starts the IP-echo service
# built beside it on loopback when nothing answers on its port; the service
# ends once no client on this machine uses it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only the client and the echo service; the test command builds the rest into
# the same folder with the same configuration.
bash scripts/build.sh --target halvoren --target halvoren-echo

status=0
./build/src/app/halvoren "$@" || status=$?
exit "$status"
