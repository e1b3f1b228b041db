# shellcheck shell=bash disable=SC2034 # as_root is for the script that sources this
# Sourced by the scripts that install Debian packages: finds how this user runs apt-get as root.
#
#   find_root_rights NAME   sets the array as_root to the prefix that runs a command as root and
#                           returns 0, or returns 1 where there is no way, with the reason in
#                           root_rights_missing (see root_rights_why). NAME starts its lines.
#   root_rights_why         says that reason in a few words.
#
# Root needs nothing. sudo is first asked without a password (sudo -n -v): that tells a user it
# refuses outright ("may not run sudo") from one whose password it wants. Where it wants the
# password and there is a terminal to ask on, sudo -v asks once (the answer holds for the rest of
# the script). Last, sudo -l says whether it lets the user run apt-get as these scripts do.
find_root_rights() {
    local name=$1 answer
    as_root=()
    root_rights_missing=""
    if [ "$(id -u)" -eq 0 ]; then
        return 0
    fi
    if ! command -v sudo >/dev/null 2>&1; then
        root_rights_missing=no-sudo
        return 1
    fi
    if answer=$(LC_ALL=C sudo -n -v 2>&1); then
        as_root=(sudo -n)
    elif [[ $answer != *"password is required"* ]]; then
        root_rights_missing=not-allowed
        return 1
    elif ! { : </dev/tty; } 2>/dev/null; then
        root_rights_missing=no-terminal
        return 1
    else
        echo "$name: this needs root; sudo asks for your password"
        if ! sudo -v; then
            root_rights_missing=refused
            return 1
        fi
        as_root=(sudo)
    fi
    if ! sudo -n -l env DEBIAN_FRONTEND=noninteractive apt-get >/dev/null 2>&1; then
        as_root=()
        root_rights_missing=not-allowed
        return 1
    fi
    return 0
}

root_rights_why() {
    case $root_rights_missing in
        no-sudo) echo "sudo is not installed" ;;
        not-allowed) echo "sudo does not let user $(id -un) run apt-get as root" ;;
        no-terminal) echo "sudo wants your password, and there is no terminal to ask on" ;;
        refused) echo "sudo did not get your password" ;;
    esac
}
