#!/usr/bin/env bash
# Builds the unit and widget tests and the program with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ (the preset "sanitize" of CMakePresets.json),
# runs those tests with every sanitizer error fatal, then runs the real program through one
# whole alarm on a virtual desktop and checks with LeakSanitizer that it leaks nothing.
# Library leaks that are none of the program's doing: tests/sanitizer-suppressions.txt.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-sanitize
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS
trap 'echo "test-sanitizers: FAILED after $((SECONDS - started)) s (see above)" >&2' ERR

"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset sanitize
# The test programs and what they need, and the program for the leak check.
cmake --build --preset sanitize -j "$jobs"
built=$SECONDS

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:report_error_type=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer-suppressions.txt:print_suppressions=1

cd "$build"
ctest -L "unit|widget" --output-on-failure -j "$jobs" --timeout 600
tested=$SECONDS
# The leak check of the real program sets its own sanitizer options (see the test).
ctest -R '^e2e_leaks$' --output-on-failure --verbose --timeout 300
finished=$SECONDS

echo "test-sanitizers: passed — build $((built - started)) s, unit and widget tests" \
    "$((tested - built)) s, leak check of the program $((finished - tested)) s;" \
    "total $((finished - started)) s on $jobs cores"
