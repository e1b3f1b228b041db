#!/usr/bin/env bash
# Sets up a Debian 12 or 13 machine (the packages of the lists build, run and test), builds Steepora
# and runs every test: unit, widget and end-to-end (the end-to-end tests start their own virtual
# desktop and sound server), the Debian package's (it installs the package system-wide and
# removes it again, so it needs root or sudo; without them it says so and skips), and the
# sanitized ones.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
# The habits first, as they take seconds: the C++ format and the shell and Python lint.
"$root/scripts/check-style.sh"
"$root/scripts/build.sh" default
jobs=$(nproc 2>/dev/null || echo 2)
cd "$root"
ctest --preset default -j "$jobs" --timeout 600
# The Debian package, installed and tried on the test desktop, then removed again.
"$root/scripts/test-package.sh" "$root/build"
# The unit and widget tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the real
# program through one alarm under LeakSanitizer.
"$root/scripts/test-sanitizers.sh"
