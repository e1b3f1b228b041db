# shellcheck shell=bash disable=SC2034 # as_root is for the script that sources this
# Sourced by the scripts that install Debian packages: finds how this user runs a command as root.
#
#   find_root_rights NAME   sets the array as_root to the prefix that runs a command as root and
#                           returns 0, or returns 1 where there is no way. NAME starts its lines.
#
# Root needs nothing; sudo without a password runs as "sudo -n"; where sudo asks for a password
# and there is a terminal to ask on, sudo -v asks once (the answer holds for the rest of the
# script). Without a terminal, or when sudo refuses, there is no way.
find_root_rights() {
    local name=$1
    as_root=()
    if [ "$(id -u)" -eq 0 ]; then
        return 0
    fi
    if ! command -v sudo >/dev/null 2>&1; then
        return 1
    fi
    if sudo -n true 2>/dev/null; then
        as_root=(sudo -n)
        return 0
    fi
    if ! { : </dev/tty; } 2>/dev/null; then
        return 1
    fi
    echo "$name: this needs root; sudo asks for your password"
    if sudo -v; then
        as_root=(sudo)
        return 0
    fi
    return 1
}
