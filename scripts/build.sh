#!/usr/bin/env bash
# Configures and builds into build/ (reused between runs), or into the folder
# given with --dir. Every option after the folder goes to cmake's configure
# step, except --target NAME (repeatable), which builds only that target.
#
# The run and test commands configure build/ the same way (warnings are
# errors in both), so that neither ever compiles an object the other has
# already compiled: the run command builds only the client and the echo
# service, the test command everything.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
if [[ "${1:-}" == "--dir" ]]; then
  dir=$2
  shift 2
fi
configure=()
targets=()
while (($#)); do
  if [[ "$1" == "--target" ]]; then
    targets+=(--target "$2")
    shift 2
  else
    configure+=("$1")
    shift
  fi
done
# CMakeLists.txt uses ccache when it is installed.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_WERROR=ON "${configure[@]}" >/dev/null
# At most eight jobs: the machine is shared with other builds.
jobs=$(nproc)
((jobs > 8)) && jobs=8
cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
