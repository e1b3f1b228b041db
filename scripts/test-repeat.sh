#!/bin/bash
# Runs the ctest suite again and again where tests are most likely to trip over timing: N
# times on the cores it may use with each of them kept busy by a CPU hog (stress-ng --cpu
# <count>, pinned to them like the suite, ctest -j <count>), then M times pinned to the first
# two of those cores (ctest -j 2). Prints each round's time and the failures per test.
#
#   bash scripts/test-repeat.sh [--cores LIST] [N [M]] [-- ctest options, e.g. -L e2e]
#
# --cores takes a CPU list as taskset does (0-3, or 2,5,7-9); without it the suite uses every
# core this process may run on. N defaults to 10, M to 3; the build folder is
# $STEEPORA_BUILD_DIR or build/. It takes long (each round is a whole suite), so CI does not
# run it.
set -u -o pipefail

loaded_rounds=10
pinned_rounds=3
cores=
if [[ $# -gt 1 && $1 == --cores ]]; then cores=$2; shift 2; fi
if [[ $# -gt 0 && $1 != -- ]]; then loaded_rounds=$1; shift; fi
if [[ $# -gt 0 && $1 != -- ]]; then pinned_rounds=$1; shift; fi
if [[ $# -gt 0 && $1 == -- ]]; then shift; fi
ctest_options=("$@")

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${STEEPORA_BUILD_DIR:-$root/build}")
if [[ ! -f $build/CTestTestfile.cmake ]]; then
    echo "test-repeat: no ctest suite in $build; build first (scripts/build.sh)" >&2
    exit 2
fi
command -v stress-ng > /dev/null || { echo "test-repeat: stress-ng is missing (Debian package stress-ng)" >&2; exit 2; }

# The cores as a list of numbers: those given, or those this process may run on.
if [[ -z $cores ]]; then
    cores=$(taskset -pc $$ | sed 's/.*: //')
fi
mapfile -t core_list < <(
    IFS=,
    for part in $cores; do
        if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
            seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
        elif [[ $part =~ ^[0-9]+$ ]]; then
            echo "$part"
        else
            echo "test-repeat: --cores takes a list such as 0-3 or 2,5,7-9, not '$cores'" >&2
            echo invalid
        fi
    done
)
if [[ ${#core_list[@]} -eq 0 || " ${core_list[*]} " == *" invalid "* ]]; then exit 2; fi
core_count=${#core_list[@]}
all_cores=$(IFS=,; echo "${core_list[*]}")
two_cores=$(IFS=,; echo "${core_list[*]:0:2}")

declare -A failures=()
declare -A rounds_of=()
hog=

stop_hog() {
    if [[ -n $hog ]]; then
        kill "$hog" 2> /dev/null
        wait "$hog" 2> /dev/null
        hog=
    fi
}
trap stop_hog EXIT

# One round: ctest with the given launcher and -j; notes which tests failed. Each run keeps its
# output under a name of its own cores, and reads the failed tests from it rather than from
# ctest's Testing/ folder, which runs on other cores of the same build share.
round() {
    local kind=$1 jobs=$2
    shift 2
    local started=$SECONDS log=$build/test-repeat-cores-$all_cores-last.log
    (cd "$build" && "$@" ctest -j "$jobs" --timeout 600 --output-on-failure "${ctest_options[@]}" > "$log" 2>&1)
    local status=$? failed=()
    # ctest ends with "The following tests FAILED:" and a line "<tab>N - NAME (Failed)" each.
    mapfile -t failed < <(awk '/^The following tests FAILED:/ { listed = 1; next }
        listed && /^\t *[0-9]+ - / { sub(/^\t *[0-9]+ - /, ""); sub(/ \([^)]*\)$/, ""); print }' "$log")
    rounds_of[$kind]=$((${rounds_of[$kind]:-0} + 1))
    if ((status != 0 && ${#failed[@]} == 0)); then
        failed=("(ctest ended with status $status)")
    fi
    for name in "${failed[@]}"; do
        failures["$kind: $name"]=$((${failures["$kind: $name"]:-0} + 1))
    done
    if ((${#failed[@]} > 0)); then
        cp "$log" "$build/test-repeat-cores-$all_cores-$kind-${rounds_of[$kind]}.log"
    fi
    echo "test-repeat: $kind round ${rounds_of[$kind]}: status $status, $((SECONDS - started)) s," \
        "failed: ${failed[*]:-none}"
}

if ((loaded_rounds > 0)); then
    taskset -c "$all_cores" stress-ng --cpu "$core_count" --quiet > /dev/null 2>&1 &
    hog=$!
    for ((i = 1; i <= loaded_rounds; i++)); do round loaded "$core_count" taskset -c "$all_cores"; done
    stop_hog
fi
for ((i = 1; i <= pinned_rounds; i++)); do round two-core 2 taskset -c "$two_cores"; done

echo "test-repeat: $loaded_rounds rounds at -j $core_count on cores $all_cores, each kept busy," \
    "$pinned_rounds rounds on cores $two_cores"
if ((${#failures[@]} == 0)); then
    echo "test-repeat: no failures"
    exit 0
fi
for key in "${!failures[@]}"; do
    echo "test-repeat: ${failures[$key]} failure(s) of $key"
done | sort
echo "test-repeat: the output of a failed round is in $build/test-repeat-cores-$all_cores-*.log"
exit 1
