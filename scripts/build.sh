#!/usr/bin/env bash
# Configures and builds into build/ (reused between runs), or into the folder
# given with --dir; every other argument goes to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
if [[ "${1:-}" == "--dir" ]]; then
  dir=$2
  shift 2
fi
# CMakeLists.txt uses ccache when it is installed.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
