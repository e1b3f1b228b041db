#!/usr/bin/env bash
# Sets up a Debian 12 machine (the packages that building and running need), builds Steepora
# and starts it on the current desktop. The program keeps this terminal; Ctrl+C ends it.
# Without a desktop (neither DISPLAY nor WAYLAND_DISPLAY set) it says so after the build and
# ends with status 3.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$root/build/bin/steepora
"$root/scripts/install-deps.sh" build run
"$root/scripts/build.sh" program
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run: Steepora is built ($program), but there is no desktop to start it on:" \
         "neither DISPLAY nor WAYLAND_DISPLAY is set. Run this again in a terminal of your desktop." >&2
    exit 3
fi
echo "run: starting $program; it waits in the notification area as a red cup. Ctrl+C here ends it."
exec "$program"
