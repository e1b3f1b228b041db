#!/usr/bin/env bash
# Sets up a Debian 12 or 13 machine (the packages that building and running need), builds Steepora
# and starts it on the current desktop. The program keeps this terminal; Ctrl+C ends it. Once it
# ends, the script says how, and repeats what it printed if that was a failure; its status is
# the program's. Without a desktop (neither DISPLAY nor WAYLAND_DISPLAY set) it says so after
# the build and ends with status 3.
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
echo "run: starting $program (Ctrl+C here ends it)"
# What the program prints goes to this terminal as it comes, and into a file as well, to be
# repeated when it ends with a failure. tee ignores Ctrl+C (-i), so that it outlives the program.
printed=$(mktemp "${TMPDIR:-/tmp}/steepora-run.XXXXXX")
trap 'rm -f "$printed"' EXIT
set +e
"$program" 2>&1 | tee -i "$printed"
status=${PIPESTATUS[0]}
set -e
if [ "$status" -eq 0 ]; then
    echo "run: Steepora ended."
    exit 0
fi
if [ "$status" -gt 128 ]; then
    how="was ended by signal $((status - 128)) ($(kill -l "$status" 2>/dev/null || echo unknown))"
else
    how="ended with status $status"
fi
if [ -s "$printed" ]; then
    echo "run: Steepora $how. It printed:" >&2
    sed 's/^/    /' "$printed" >&2
else
    echo "run: Steepora $how; it printed nothing (an error at its start shows a box" \
         "that says why: without a notification area \"Cannot Create System Shell" \
         "Notification Icon.\")." >&2
fi
exit "$status"
