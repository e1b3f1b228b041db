#!/usr/bin/env bash
# Tries the README's two commands as a newcomer meets them: each on a fresh minimal Debian 13
# and a fresh minimal Debian 12 (debootstrap --variant=minbase trixie and bookworm, from this
# machine's Debian mirror), with a copy of this working tree and nothing else installed. Prints
# how long each step took; ends with status 1 when anything failed.
#
#   scripts/test-fresh.sh [trixie] [bookworm] [run] [user] [test]   (no release: both; no check: all)
#
#   run    bash scripts/run.sh installs, builds and, as there is no desktop, says so (status 3)
#   user   the same as a user whom sudo asks for a password, typed at its prompt on a terminal;
#          then bash scripts/test.sh as that user passes whole, the package's test through sudo
#   test   bash scripts/test.sh passes
#
# Needs root, debootstrap, systemd-nspawn (Debian package systemd-container) and python3
# (scripts/packages/fresh.txt, which it installs), and the network for the packages. The packages
# are installed first, with the machine's network; the commands then run with a private network
# of their own, so their test desktops cannot meet this machine's displays or sound server, and
# so that a package the command would still need to download makes it fail. The user's run.sh
# installs its packages itself, so it has the network.
#
# The minimal system debootstrap makes is kept as a tarball in the cache folder
# (STEEPORA_FRESH_CACHE, default /var/cache/steepora-test-fresh) for a week, and so are the
# downloaded .deb files: every command still starts on a freshly unpacked system, it only need
# not download it again. Delete the folder to start from the mirror.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${STEEPORA_FRESH_CACHE:-/var/cache/steepora-test-fresh}
source_in_fresh=/root/steepora
declare -A release_number=([trixie]=13 [bookworm]=12)

suites=()
checks=()
for argument in "$@"; do
    case $argument in
        trixie | bookworm) suites+=("$argument") ;;
        run | user | test) checks+=("$argument") ;;
        *) echo "usage: $0 [trixie] [bookworm] [run] [user] [test]" >&2; exit 2 ;;
    esac
done
[ ${#suites[@]} -gt 0 ] || suites=(trixie bookworm)
[ ${#checks[@]} -gt 0 ] || checks=(run user test)
if [ "$(id -u)" -ne 0 ]; then
    echo "test-fresh: debootstrap and systemd-nspawn need root; run this as root (or with sudo)" >&2
    exit 1
fi
"$root/scripts/install-deps.sh" fresh

work=$(mktemp -d /var/tmp/steepora-fresh.XXXXXX)
machine=steepora-fresh-$$
timings=()
failed=()
started=$SECONDS

finish() {
    local status=$?
    trap - EXIT
    if [ -s "$work/failed-tests.log" ]; then
        cat "$work/failed-tests.log"
    fi
    # --one-file-system: never follow a bind mount left behind by a container that was killed.
    rm -rf --one-file-system "$work"
    # systemd-nspawn leaves its mount propagation folder behind where /run is no tmpfs (it
    # refuses to remove a folder on a disk file system); it holds nothing once it ended.
    rm -rf --one-file-system "/run/systemd/nspawn/propagate/$machine"
    echo
    echo "test-fresh: steps (seconds)"
    printf '    %s\n' "${timings[@]}"
    echo "test-fresh: total $((SECONDS - started)) s on $(nproc) cores"
    if [ "$status" -eq 0 ] && [ ${#failed[@]} -eq 0 ]; then
        echo "test-fresh: PASS"
    else
        echo "test-fresh: FAIL: ${failed[*]:-interrupted}"
        status=1
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a step, notes its time and whether it failed; returns its status.
step() {
    local name=$1 begun=$SECONDS status=0
    shift
    echo
    echo "test-fresh: === $name"
    "$@" || status=$?
    local line
    line=$(printf '%6d  %s' $((SECONDS - begun)) "$name")
    if [ "$status" -ne 0 ]; then
        line+="  -- FAILED (status $status)"
        failed+=("$name")
    fi
    timings+=("$line")
    return "$status"
}

# The first URI of this machine's apt sources that serves a suite matching the pattern (an awk
# regular expression; one-line .list entries and deb822 .sources files), or nothing.
source_uri() {
    local pattern=$1
    {
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -e 's/#.*//' -e 's/\[[^]]*\]//' |
            awk -v pattern="$pattern" '$1 == "deb" && $3 ~ pattern { print $2 }'
        # One paragraph of a .sources file is one source, its fields in any order.
        awk -v pattern="$pattern" '
            FNR == 1 || /^[[:space:]]*$/ { uris = ""; deb = 0; wanted = 0 }
            /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
            /^URIs:/ { uris = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i ~ pattern) wanted = 1 }
            wanted && deb && uris != "" { print uris; wanted = 0 }
        ' /etc/apt/sources.list.d/*.sources 2>/dev/null
    } | head -n 1
}

# This machine's Debian mirror and security mirror, which the fresh systems of every release
# take their packages from (Debian's own where the machine names none).
find_debian_mirrors() {
    mirror=$(source_uri "^($(IFS='|'; echo "${!release_number[*]}"))\$")
    security=$(source_uri '^[a-z]+-security$')
    mirror=${mirror:-http://deb.debian.org/debian}
    security=${security:-http://deb.debian.org/debian-security}
}

# The base system as a tarball in the cache, made anew when it is missing or a week old.
base_tarball() {
    local tarball
    tarball=$cache/$suite-minbase-$(echo "$mirror" | md5sum | cut -c1-8).tar
    if [ -z "$(find "$tarball" -mtime -7 2>/dev/null)" ]; then
        echo "test-fresh: debootstrap --variant=minbase $suite from $mirror" >&2
        mkdir -p "$cache"
        rm -rf --one-file-system "$work/base"
        debootstrap --variant=minbase "$suite" "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 || {
            tail -n 20 "$work/debootstrap.log" >&2
            return 1
        }
        tar --numeric-owner --xattrs -C "$work/base" -cf "$tarball.part" .
        mv "$tarball.part" "$tarball"
        rm -rf --one-file-system "$work/base"
    fi
    echo "$tarball"
}

# The release's Debian sources (its suite, its updates and its security updates, from this
# machine's mirrors), in place of debootstrap's own.
write_apt_sources() {
    local fresh=$1
    rm -f "$fresh"/etc/apt/sources.list.d/* "$fresh/etc/apt/sources.list"
    cat >"$fresh/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

# The working tree as git sees it (tracked and new files, with their changes; no .git, no
# ignored build folders).
copy_working_tree() {
    local target=$1
    mkdir -p "$target"
    (cd "$root" && git ls-files -z --cached --others --exclude-standard) |
        while IFS= read -r -d '' file; do
            if [ -e "$root/$file" ] || [ -L "$root/$file" ]; then
                printf '%s\0' "$file"
            fi
        done |
        tar -C "$root" --null -T - -cf - | tar -C "$target" -xf -
}

make_fresh_system() {
    # Checked one by one: errexit does not hold inside a function that step runs.
    local fresh=$1 tarball
    tarball=$(base_tarball) || return 1
    mkdir -p "$fresh" "$cache/$suite-archives" || return 1
    tar --numeric-owner --xattrs -C "$fresh" -xpf "$tarball" || return 1
    write_apt_sources "$fresh" || return 1
    copy_working_tree "$fresh$source_in_fresh" || return 1
}

# Runs a command in the fresh system, as root in the source folder, as a plain container runs
# it: the command is PID 1, and root has its capabilities inheritable too (the tests reap what
# they leave and take rights away themselves). Where PID 1 is not systemd (a container, a build
# host), nspawn can neither register the machine nor make a unit of its own: --register=no
# --keep-unit.
in_fresh() {
    local fresh=$1 network=$2
    shift 2
    local options=(--quiet --register=no --keep-unit --console=pipe
        --machine="$machine" --directory="$fresh" --chdir="$source_in_fresh"
        --bind="$cache/$suite-archives:/var/cache/apt/archives")
    if [ "$network" = private ]; then
        options+=(--private-network)
    fi
    systemd-nspawn "${options[@]}" "$@"
}

installed_count() {
    # shellcheck disable=SC2016 # dpkg-query's own ${field} syntax
    in_fresh "$1" private dpkg-query -W -f='${db:Status-Status}\n' | grep -c '^installed$'
}

# How many packages the command's install step added to the base system.
note_packages() {
    local added=$(($(installed_count "$2") - base_packages))
    echo "test-fresh: $1: $added packages installed on the $base_packages of the base system"
    timings+=("        $1: $added packages installed on the $base_packages of the base system")
}

# run.sh without a desktop: it must install, build and then say that there is no desktop.
check_run_without_desktop() {
    local fresh=$1 status=0
    in_fresh "$fresh" private bash scripts/run.sh 2>&1 | tee "$work/run.log" || status=$?
    check_run_log "$status" "$fresh$source_in_fresh"
}

# The output of each test that failed in the fresh system's last ctest run in the source folder
# given, kept for the end of the output, where a log that shows only its last lines still shows
# them.
keep_failed_tests() {
    local source=$1 debian=$2 testing
    for testing in "$source"/build*/Testing/Temporary; do
        [ -s "$testing/LastTestsFailed.log" ] || continue
        # LastTest.log holds every test's output, from its "N/M Testing: NAME" line to its
        # "<end of output>"; LastTestsFailed.log names the failed as "N:NAME".
        awk -v debian="$debian" -v lines=60 '
            FNR == NR { split($0, id, ":"); failed[id[2]] = 1; next }
            /^[0-9]+\/[0-9]+ Testing: / { name = $3; keep = (name in failed); n = 0 }
            keep { text[++n] = $0 }
            keep && /^<end of output>$/ {
                printf "\ntest-fresh: %s: the output of %s that failed (its last %d lines)\n", debian, name, lines
                for (i = (n > lines ? n - lines + 1 : 1); i <= n; i++) print text[i]
                keep = 0
            }
        ' "$testing/LastTestsFailed.log" "$testing/LastTest.log" >>"$work/failed-tests.log"
    done
}

# What run.sh must have done in a fresh system without a desktop, given its status and the
# source folder it ran in: built the program, then said that there is no desktop (status 3).
check_run_log() {
    local status=$1 source=$2
    if [ "$status" -ne 3 ]; then
        echo "test-fresh: expected run.sh to end with status 3 (no desktop), it ended with $status" >&2
        return 1
    fi
    if ! grep -q 'there is no desktop to start it on' "$work/run.log"; then
        echo "test-fresh: expected run.sh to say that there is no desktop" >&2
        return 1
    fi
    if [ ! -x "$source/build/bin/steepora" ]; then
        echo "test-fresh: expected run.sh to have built build/bin/steepora" >&2
        return 1
    fi
}

# The first user of a fresh system as Debian's installer makes one where root has no password:
# a password of its own and sudo's rights (the group sudo), sudo installed, the source in its home.
user=newcomer
make_sudo_user() {
    local fresh=$1
    in_fresh "$fresh" host sh -c "apt-get update -q && apt-get install -y -q --no-install-recommends sudo" ||
        return 1
    head -c 12 /dev/urandom | base64 >"$work/password"
    # The machine's name resolves, as on an installed system, so that sudo need not say it does not.
    in_fresh "$fresh" private sh -c "echo '127.0.1.1 $machine' >>/etc/hosts &&
        useradd --create-home --shell /bin/bash --groups sudo $user &&
        echo '$user:$(cat "$work/password")' | chpasswd &&
        mv $source_in_fresh /home/$user/steepora && chown -R $user: /home/$user/steepora"
}

# run.sh as that user, on a terminal (it installs, so with the network), the password typed at
# sudo's prompt: it asks for it, installs, notes what it installed, builds and says that there
# is no desktop.
check_run_as_user() {
    local fresh=$1 status=0
    python3 "$root/scripts/on_terminal.py" "$work/password" 1800 \
        systemd-nspawn --quiet --register=no --keep-unit --console=interactive \
        --machine="$machine" --directory="$fresh" --user="$user" --chdir="/home/$user/steepora" \
        --bind="$cache/$suite-archives:/var/cache/apt/archives" \
        bash scripts/run.sh 2>&1 | tee "$work/run.log" || status=$?
    check_run_log "$status" "$fresh/home/$user/steepora" || return 1
    if ! grep -q 'install-deps: this needs root; sudo asks for your password' "$work/run.log"; then
        echo "test-fresh: expected install-deps.sh to ask for the password through sudo" >&2
        return 1
    fi
    if ! grep -qx cmake "$fresh/var/lib/steepora/installed-packages" 2>/dev/null; then
        echo "test-fresh: expected /var/lib/steepora/installed-packages to name cmake" >&2
        return 1
    fi
}

# test.sh as that user, on a terminal after run.sh (it installs the test packages through sudo,
# so with the network): it passes whole, the package's test too, which asks sudo again.
check_test_as_user() {
    local fresh=$1
    python3 "$root/scripts/on_terminal.py" "$work/password" 3600 \
        systemd-nspawn --quiet --register=no --keep-unit --console=interactive \
        --machine="$machine" --directory="$fresh" --user="$user" --chdir="/home/$user/steepora" \
        --bind="$cache/$suite-archives:/var/cache/apt/archives" \
        bash scripts/test.sh 2>&1 | tee "$work/test.log"
    local status=${PIPESTATUS[0]}
    if ! grep -q '^test-package: PASS' "$work/test.log"; then
        echo "test-fresh: expected the package's test to pass for $user through sudo" >&2
        status=1
    fi
    return "$status"
}

echo "test-fresh: $(git -C "$root" describe --always --dirty 2>/dev/null || echo 'working tree')" \
     "of $root on fresh minimal ${suites[*]}: ${checks[*]}"
find_debian_mirrors
for suite in "${suites[@]}"; do
    debian="Debian ${release_number[$suite]}"
    for check in "${checks[@]}"; do
        fresh=$work/$suite-$check
        step "$debian $check: a fresh minimal $suite" make_fresh_system "$fresh" || continue
        base_packages=$(installed_count "$fresh")
        if [ "$check" = run ]; then
            step "$debian run: install-deps.sh build run (with the network)" \
                in_fresh "$fresh" host bash scripts/install-deps.sh build run || continue
            note_packages "$debian run" "$fresh"
            step "$debian run: bash scripts/run.sh (private network, no desktop)" \
                check_run_without_desktop "$fresh" || true
        elif [ "$check" = user ]; then
            step "$debian user: a user with a password and sudo" make_sudo_user "$fresh" || continue
            step "$debian user: bash scripts/run.sh as $user, on a terminal (with the network)" \
                check_run_as_user "$fresh" || continue
            step "$debian user: bash scripts/test.sh as $user, on a terminal (with the network)" \
                check_test_as_user "$fresh" || keep_failed_tests "$fresh/home/$user/steepora" "$debian"
        else
            step "$debian test: install-deps.sh (with the network)" \
                in_fresh "$fresh" host bash scripts/install-deps.sh || continue
            note_packages "$debian test" "$fresh"
            step "$debian test: bash scripts/test.sh (private network)" \
                in_fresh "$fresh" private bash scripts/test.sh ||
                keep_failed_tests "$fresh$source_in_fresh" "$debian"
        fi
        rm -rf --one-file-system "$fresh"
    done
done
