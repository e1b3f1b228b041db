#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Steepora and starts it on the current desktop.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set); the program is built at build/app/steepora" >&2
    exit 1
fi
exec "$root/build/app/steepora"
