#!/usr/bin/env bash
# Installs the Debian packages of the lists named (scripts/packages/NAME.txt) that are missing;
# with no name, those of build, run and test (bench.txt only when named).
#
#   scripts/install-deps.sh [build] [run] [test] [bench]
#
# As root it runs apt-get; otherwise through sudo (asking for the password where sudo needs one
# and there is a terminal). Without those rights it names the missing packages once, with the
# command that installs them, and ends with status 1: for a user whom sudo may let in, the sudo
# command to run in a terminal; for one it does not (or without sudo), the command to give to an
# administrator.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/root-rights.sh
source "$here/root-rights.sh"

lists=("$@")
if [ ${#lists[@]} -eq 0 ]; then
    lists=(build run test)
fi
files=()
for list in "${lists[@]}"; do
    file=$here/packages/$list.txt
    if [ ! -f "$file" ]; then
        echo "install-deps: no package list $file" >&2
        exit 2
    fi
    files+=("$file")
done

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "${files[@]}" | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#wanted[@]} packages of ${lists[*]} are installed"
    exit 0
fi

if [ ${#missing[@]} -eq 1 ]; then
    count="1 Debian package is"
else
    count="${#missing[@]} Debian packages are"
fi
if ! find_root_rights install-deps; then
    install="apt-get install --no-install-recommends ${missing[*]}"
    {
        echo "install-deps: $count missing, and installing them needs root: $(root_rights_why)."
        case $root_rights_missing in
            no-sudo | not-allowed)
                echo "install-deps: ask an administrator to install them with this command" \
                     "(it asks for root's password), then run this script again:"
                echo
                echo "    su -c '$install'"
                echo
                if [ "$root_rights_missing" = not-allowed ]; then
                    echo "install-deps: (or someone whom sudo lets: sudo $install)"
                fi
                ;;
            *)
                echo "install-deps: run this script again in a terminal, or install them with" \
                     "this command, then run it again:"
                echo
                echo "    sudo $install"
                echo
                ;;
        esac
    } >&2
    exit 1
fi

echo "install-deps: $count missing; installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
# Each package this script installed, so that they can be removed again (the README says how);
# the packages apt-get brought along with them go by --autoremove.
"${as_root[@]}" mkdir -p /var/lib/steepora
printf '%s\n' "${missing[@]}" | "${as_root[@]}" tee -a /var/lib/steepora/installed-packages \
    > /dev/null
