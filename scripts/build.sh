#!/usr/bin/env bash
# Configures and builds Steepora in build/ (or the folder given as the first argument); further
# arguments go to cmake's configure step (-DBUILD_TESTING=OFF builds the program without tests).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${@:2}"
cmake --build "$build" -j "$jobs"
