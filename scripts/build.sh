#!/usr/bin/env bash
# Configures and builds Steepora with one of the presets of CMakePresets.json: "default" (the
# program and its tests, in build/), "program" (the program alone, in build/), "sanitize" or
# "bench". Further arguments go to cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-default}
jobs=$(nproc 2>/dev/null || echo 2)
cd "$root"
cmake --preset "$preset" "${@:2}"
cmake --build --preset "$preset" -j "$jobs"
