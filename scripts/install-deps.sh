#!/usr/bin/env bash
# Installs the Debian packages of the lists named (scripts/packages/NAME.txt) that are missing;
# with no name, those of build, run and test (package.txt and bench.txt only when named).
#
#   scripts/install-deps.sh [build] [run] [test] [package] [bench]
#
# The lists hold for Debian 12 (bookworm) and 13 (trixie); on another release it says so and
# goes on with them. As root it runs apt-get; otherwise through sudo (asking for the password
# where sudo needs one and there is a terminal). Without those rights it names the missing
# packages once, with the command that installs them, and ends with status 1: for a user whom
# sudo may let in, the sudo command to run in a terminal; for one it does not (or without sudo),
# the command to give to an administrator. Either command notes the packages, as this script
# does, in /var/lib/steepora/installed-packages, from which the README's removal takes them.
# A package that the release's archive does not have stops it before anything is installed.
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

known_releases="Debian 12 (bookworm) and 13 (trixie)"
# "ID:CODENAME|PRETTY_NAME" of the machine's release.
# shellcheck source=/dev/null # the machine's own file
release=$( (. /etc/os-release && echo "${ID:-}:${VERSION_CODENAME:-}|${PRETTY_NAME:-}") 2>/dev/null ||
    echo "|")
release_name=${release#*|}
release_name=${release_name:-this system}
case ${release%%|*} in
    debian:bookworm | debian:trixie) ;;
    *)
        echo "install-deps: the package lists are made for $known_releases, and this is" \
             "$release_name: going on with them" >&2
        ;;
esac

# Each wanted package, with the list that names it (for a message about it).
declare -A list_of
for file in "${files[@]}"; do
    while read -r pkg; do
        list_of[$pkg]=$(basename "$file")
    done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$file")
done
mapfile -t wanted < <(printf '%s\n' "${!list_of[@]}" | sort)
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
record=/var/lib/steepora/installed-packages
if ! find_root_rights install-deps; then
    install="apt-get install --no-install-recommends ${missing[*]} && mkdir -p ${record%/*} &&"
    install+=" echo ${missing[*]} >> $record"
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
                    echo "install-deps: (or someone whom sudo lets: sudo sh -c '$install')"
                fi
                ;;
            *)
                echo "install-deps: run this script again in a terminal, or install them with" \
                     "this command, then run it again:"
                echo
                echo "    sudo sh -c '$install'"
                echo
                ;;
        esac
    } >&2
    exit 1
fi

echo "install-deps: $count missing; installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
# Each name checked against the archive first, so that one the release lacks stops the script
# before anything is installed, with its name, rather than in the middle of apt-get's list.
unknown=()
for pkg in "${missing[@]}"; do
    candidate=$(LC_ALL=C apt-cache policy "$pkg" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
        unknown+=("$pkg (${list_of[$pkg]})")
    fi
done
if [ ${#unknown[@]} -gt 0 ]; then
    echo "install-deps: $release_name has no package named: ${unknown[*]}; nothing was" \
         "installed. The lists (scripts/packages/) are made for $known_releases." >&2
    exit 1
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
# Each package this script installed, so that they can be removed again (the README says how);
# the packages apt-get brought along with them go by --autoremove.
"${as_root[@]}" mkdir -p "${record%/*}"
printf '%s\n' "${missing[@]}" | "${as_root[@]}" tee -a "$record" >/dev/null
