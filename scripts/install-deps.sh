#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent and quiet when everything is there. Run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-multimedia-dev libqt6sql6-sqlite libqt6sql6-psql
  # Qt's platform interface: tests post input as the window system does.
  qt6-base-private-dev
  libcurl4-openssl-dev libssl-dev libpq-dev libsqlite3-dev
  fonts-dejavu-core fonts-liberation
)
if [[ "${1:-}" == "--tests" ]]; then
  # The test command starts its own PostgreSQL cluster (runuser comes with
  # util-linux, which every Debian system has) and picks a free port with python3;
  # PgBouncer stands in front of it for the tests of a client behind a pooler.
  packages+=(postgresql python3 pgbouncer)
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libbenchmark-dev)
fi
if [[ "${1:-}" == "--fuzz" ]]; then
  # clang with libFuzzer and the sanitizer runtimes, for fuzz/.
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
