#!/usr/bin/env bash
# Checks the habits that need no build: every C++ file of the source formatted as .clang-format
# says, every shell script clean under shellcheck and every Python file under flake8 (.flake8).
# Prints what is off and ends with status 1 when anything is.
#
# The C++ is formatted with clang-format 14 (Debian 12) and kept in the form that clang-format 19
# (Debian 13) gives as well, so either checks it with the same verdict (CI runs both). Another
# version may format some constructs otherwise: with one, the format check says so and is skipped.
#
#   scripts/check-style.sh [format|shell|python ...]   (no name: all three)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The source's files whose paths match the patterns: those git tracks where this is a git checkout;
# in a copy of the source without git (a fresh machine, a tarball), every file but the build folders.
source_files() {
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
        git ls-files "$@"
        return
    fi
    local names=() pattern
    for pattern in "$@"; do
        names+=(${names[@]:+-o} -path "./$pattern")
    done
    find . \( -path ./.git -o -path ./build -o -path './build-*' -o -name __pycache__ \) -prune \
        -o -type f \( "${names[@]}" \) -print | sed 's|^\./||' | LC_ALL=C sort
}

checks=("$@")
if [ ${#checks[@]} -eq 0 ]; then
    checks=(format shell python)
fi
status=0
for check in "${checks[@]}"; do
    case $check in
    format)
        version=$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')
        if [ "$version" != 14 ] && [ "$version" != 19 ]; then
            echo "check-style: C++ format not checked: the source is formatted for clang-format" \
                 "14 and 19 (Debian 12 and 13), and this is clang-format ${version:-of unknown version}," \
                 "which may format some lines otherwise" >&2
            continue
        fi
        mapfile -t sources < <(source_files '*.cpp' '*.h')
        if ! clang-format --dry-run -Werror "${sources[@]}"; then
            echo "check-style: C++ not formatted; run: clang-format -i on the files above" >&2
            status=1
        fi
        ;;
    shell)
        mapfile -t scripts < <(source_files '*.sh' .ci/run scripts/pre-commit packaging/debian/postrm)
        if ! shellcheck "${scripts[@]}"; then
            echo "check-style: shellcheck found the problems above" >&2
            status=1
        fi
        ;;
    python)
        mapfile -t python < <(source_files '*.py')
        if ! flake8 "${python[@]}"; then
            echo "check-style: flake8 found the problems above" >&2
            status=1
        fi
        ;;
    *)
        echo "check-style: no check named $check (format, shell, python)" >&2
        exit 2
        ;;
    esac
done
exit "$status"
