#!/usr/bin/env bash
# Checks the habits that need no build: every tracked C++ file formatted as .clang-format says
# (clang-format 14), every shell script clean under shellcheck and every Python file under
# flake8 (.flake8). Prints what is off and ends with status 1 when anything is.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
status=0
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "check-style: C++ not formatted; run: git ls-files '*.cpp' '*.h' | xargs clang-format -i" >&2
    status=1
fi
mapfile -t scripts < <(git ls-files '*.sh' .ci/run)
if ! shellcheck "${scripts[@]}"; then
    echo "check-style: shellcheck found the problems above" >&2
    status=1
fi
mapfile -t python < <(git ls-files '*.py')
if ! flake8 "${python[@]}"; then
    echo "check-style: flake8 found the problems above" >&2
    status=1
fi
exit "$status"
