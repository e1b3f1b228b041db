#!/usr/bin/env bash
# Builds the Debian package from a configured build folder, checks it with lintian (any error or
# warning, or a hardening tag, fails), installs it with apt-get, checks the installed files
# (desktop entry, AppStream metainfo, icons, manual page), tries the installed program on the
# test desktop (packaging/check_installed.py), checks what its removal does to the machine's
# autostart entry, and removes the package again, with whatever apt-get installed along with it,
# also when a step fails. Ends with a PASS or FAIL line.
#
#   scripts/test-package.sh BUILD_DIR
#
# apt-get needs root, or sudo (which asks for the password where it needs one and there is a
# terminal). Without those rights the script says so and skips the package test (status 0): it
# installs system-wide, which only root may. A machine that has a steepora package installed by
# other means, or a machine autostart entry of Steepora's, is left alone: the script stops before
# it builds anything.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/root-rights.sh
source "$root/scripts/root-rights.sh"
package=steepora
installed_program=/usr/bin/steepora
metainfo=/usr/share/metainfo/example.steepora.steepora.metainfo.xml
helper=/usr/libexec/steepora/steepora-autostart-helper
# The machine's autostart entry, as the program and its helper write it without XDG_CONFIG_DIRS.
autostart_folder=/etc/xdg/autostart
autostart_entry="$autostart_folder/Steepora 1.0.desktop"
autostart_folder_made=false
desktop_entry=/usr/share/applications/steepora.desktop
icon_sizes=(16 22 24 32 48 64 128 256)
# Names what this script installed, so that a later run can remove it after a run that was
# killed before it could clean up. Outside the build folder: any build folder's run may find it.
marker=/var/tmp/steepora-test-package.installed
# Says that the autostart entry is one this script made, to be removed after a killed run.
entry_marker=/var/tmp/steepora-test-package.entry

if [ $# -ne 1 ] || [ ! -f "$1/CPackConfig.cmake" ]; then
    echo "usage: $0 BUILD_DIR   (a folder configured by cmake, e.g. build/)" >&2
    echo "test-package: FAIL (no configured build folder given)"
    exit 2
fi
build=$(cd "$1" && pwd)

step="setting up"
work=""
installed_here=false
skipped=""

finish() {
    local status=$?
    trap - EXIT INT TERM
    set +e
    if declare -F run_as_root >/dev/null; then
        remove_placed_entry
        # The autostart folder, if this script made it (the helper does) and it is empty.
        if $autostart_folder_made && [ -d "$autostart_folder" ]; then
            run_as_root rmdir "$autostart_folder" 2>/dev/null
        fi
    fi
    if $installed_here; then
        remove_installed
    fi
    [ -n "$work" ] && rm -rf "$work"
    if [ -n "$skipped" ]; then
        echo "test-package: SKIP ($skipped)"
    elif [ "$status" -eq 0 ]; then
        echo "test-package: PASS"
    else
        echo "test-package: FAIL ($step)"
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! find_root_rights test-package; then
    skipped="installing the package system-wide needs root, and $(root_rights_why); run this as"
    skipped+=" root, or as a user whom sudo lets, to test the Debian package"
    exit 0
fi
run_as_root() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "$@"; }
# apt-get, waiting for another apt-get or dpkg of the machine's to end (up to the given seconds).
lock_wait=300
apt_get() { run_as_root apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@"; }

installed_packages() {
    dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" { print $2 }' |
        LC_ALL=C sort
}

package_known() { dpkg-query -W "$package" >/dev/null 2>&1; }

package_status() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo unknown; }

# Removes the autostart entry (whatever it is now) if this script made it.
remove_placed_entry() {
    if [ -f "$entry_marker" ]; then
        run_as_root rm -rf -- "$autostart_entry"
        run_as_root rm -f "$entry_marker"
    fi
}

# Purges the package and what came with it (as listed in the marker), then the marker.
remove_installed() {
    local -a added=()
    [ -f "$marker" ] && mapfile -t added < "$marker"
    echo "test-package: removing ${added[*]:-$package}"
    apt_get purge -y -q "${added[@]:-$package}" >/dev/null ||
        run_as_root dpkg --purge "$package"
    if package_known; then
        echo "test-package: could not remove $package; remove it with: apt-get purge $package" >&2
        return 1
    fi
    run_as_root rm -f "$marker"
}

step="checking that no $package package is installed already"
if package_known; then
    if [ ! -f "$marker" ]; then
        echo "test-package: a $package package is installed, not by this script;" \
             "remove it first (apt-get purge $package)" >&2
        exit 1
    fi
    echo "test-package: an earlier run left $package installed"
    installed_here=true
    remove_installed
    installed_here=false
fi

step="checking that the machine has no autostart entry of Steepora"
remove_placed_entry # one left by an earlier run that was killed
if [ -e "$autostart_entry" ] || [ -L "$autostart_entry" ]; then
    echo "test-package: $autostart_entry is there, not made by this script, and the package's" \
         "removal may remove it; move it away first" >&2
    exit 1
fi
[ -d "$autostart_folder" ] || autostart_folder_made=true

step="building the package"
# Made afresh by every run, so a run that was killed leaves nothing behind for long.
work=$build/package-test
rm -rf "$work"
mkdir -m 755 "$work" # apt-get reads the local .deb as its unprivileged user _apt
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
(cd "$build" && cpack -G DEB -B "$work")
debs=("$work"/"$package"_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "test-package: expected one $package .deb from cpack, found: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
echo "test-package: $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"

step="lintian $(basename "$deb")"
# Errors and warnings fail; so do the hardening tags, which lintian only counts as information.
lintian_status=0
lintian_report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || lintian_status=$?
mapfile -t lintian_lines <<< "$lintian_report"
printf 'test-package: lintian: %s\n' "${lintian_lines[@]}"
if [ "$lintian_status" -ne 0 ] || grep -q '^I: .* hardening-' <<< "$lintian_report"; then
    echo "test-package: expected lintian to report no error, warning or hardening tag" >&2
    exit 1
fi
step="checking that the package suggests GNOME's notification area"
suggests=$(dpkg-deb -f "$deb" Suggests)
if ! grep -qw gnome-shell-extension-appindicator <<<"$suggests"; then
    echo "test-package: expected Suggests: gnome-shell-extension-appindicator, found: $suggests" >&2
    exit 1
fi

step="installing $(basename "$deb") with apt-get"
installed_packages > "$work/before"
echo "$package" | run_as_root tee "$marker" >/dev/null
installed_here=true
(cd "$work" && apt_get install -y -q "./$(basename "$deb")")
installed_packages > "$work/after"
# Everything the install brought: purged again at the end. The package itself comes first.
{ echo "$package"; LC_ALL=C comm -13 "$work/before" "$work/after" | grep -vx "$package" || true; } |
    run_as_root tee "$marker" >/dev/null

step="checking the installed files"
expected=("$installed_program" "$desktop_entry" "$metainfo" "$helper"
          /usr/lib/x86_64-linux-gnu/steepora/steepora-sound.so
          /usr/share/polkit-1/actions/example.steepora.autostart.policy
          /usr/share/man/man1/steepora.1.gz /usr/share/doc/steepora/copyright
          /usr/share/doc/steepora/changelog.Debian.gz)
for size in "${icon_sizes[@]}"; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/steepora.png")
done
listed=$(dpkg-query -L "$package")
for file in "${expected[@]}"; do
    if ! grep -qxF "$file" <<< "$listed" || [ ! -f "$file" ]; then
        echo "test-package: expected the package to install $file" >&2
        exit 1
    fi
done
for size in "${icon_sizes[@]}"; do
    icon=/usr/share/icons/hicolor/${size}x${size}/apps/steepora.png
    seen=$(/usr/bin/identify -format '%m %wx%h' "$icon")
    if [ "$seen" != "PNG ${size}x${size}" ]; then
        echo "test-package: expected $icon to be a ${size}x${size} PNG, it is: $seen" >&2
        exit 1
    fi
done
step="desktop-file-validate $desktop_entry"
desktop-file-validate "$desktop_entry"
echo "test-package: desktop-file-validate $desktop_entry: no errors"
step="appstreamcli validate $metainfo"
appstreamcli validate --no-net "$metainfo"

step="running the installed program on the test desktop"
PYTHONPATH="$root/tests/e2e" STEEPORA_BIN=$installed_program \
    /usr/bin/python3 -B "$root/packaging/check_installed.py" -v

step="the manual page"
# Found by its name, and shown as groff formats it (-l: without leaving a formatted copy in
# man-db's cache).
man_page=$(man -w steepora)
if [ "$man_page" != /usr/share/man/man1/steepora.1.gz ]; then
    echo "test-package: expected 'man steepora' to find the package's page, it finds: $man_page" >&2
    exit 1
fi
man_text=$(MANWIDTH=80 man --warnings -P cat -l "$man_page" 2>&1)
if ! grep -q "Küchenwecker" <<< "$man_text" || grep -q "warning" <<< "$man_text"; then
    echo "test-package: expected man to show the German manual page, it shows:" >&2
    echo "$man_text" >&2
    exit 1
fi

# -- the removal and the machine's autostart entry --------------------------------------------
# The program's own entry goes at remove and at purge; any other thing under its name stays, and
# the removal goes on (a pipe that the removal opened would never end it: it is bounded).
foreign_entry=$'[Desktop Entry]\nType=Application\nName=Steepora 1.0\nExec=/opt/steepora/bin/steepora\n'
shadowed_entry=$'[Desktop Entry]\nType=Application\nName=Steepora 1.0\nExec=/usr/bin/xterm\n'
shadowed_entry+=$'[Desktop Action steepora]\nExec=/usr/bin/steepora\n'
removal_cases=(
    # what is there   how it is removed   what is left
    "ours             remove              nothing"
    "ours             purge               nothing"
    "ours             purge-after-remove  nothing"
    "foreign          purge               foreign"
    "shadowed         purge               shadowed"
    "folder           purge               folder"
    "link             purge               link"
    "pipe             purge               pipe"
)

place_entry() {
    echo "$autostart_entry" | run_as_root tee "$entry_marker" >/dev/null
    run_as_root mkdir -p "$autostart_folder"
    case $1 in
        ours) run_as_root cp "$work/own-entry" "$autostart_entry" ;;
        foreign) printf '%s' "$foreign_entry" | run_as_root tee "$autostart_entry" >/dev/null ;;
        shadowed) printf '%s' "$shadowed_entry" | run_as_root tee "$autostart_entry" >/dev/null ;;
        folder) run_as_root mkdir "$autostart_entry" ;;
        pipe) run_as_root mkfifo "$autostart_entry" ;;
        link) run_as_root ln -s "$work/own-entry" "$autostart_entry" ;; # the program makes none
    esac
}

# Whether the entry is still what place_entry made of that kind ("nothing": no entry at all).
entry_is() {
    case $1 in
        nothing) [ ! -e "$autostart_entry" ] && [ ! -L "$autostart_entry" ] ;;
        ours) [ -f "$autostart_entry" ] && grep -qxF "Exec=$installed_program" "$autostart_entry" ;;
        foreign) [ -f "$autostart_entry" ] && [ "$(cat "$autostart_entry"; echo .)" = "$foreign_entry." ] ;;
        shadowed) [ -f "$autostart_entry" ] &&
                  [ "$(cat "$autostart_entry"; echo .)" = "$shadowed_entry." ] ;;
        folder) [ -d "$autostart_entry" ] && [ ! -L "$autostart_entry" ] ;;
        pipe) [ -p "$autostart_entry" ] ;;
        link) [ "$(readlink "$autostart_entry")" = "$work/own-entry" ] ;;
    esac
}

install_again() {
    (cd "$work" && apt_get install -y -q "./$(basename "$deb")" >/dev/null)
}

remove_package() {
    run_as_root timeout $((lock_wait + 120)) apt-get -o DPkg::Lock::Timeout="$lock_wait" "$1" -y \
        -q "$package" >/dev/null
}

step="writing the program's own autostart entry with the installed helper"
echo "$autostart_entry" | run_as_root tee "$entry_marker" >/dev/null
run_as_root "$helper" enable "$installed_program"
cp "$autostart_entry" "$work/own-entry"
run_as_root "$helper" disable
remove_placed_entry

for removal_case in "${removal_cases[@]}"; do
    read -r kind how left <<< "$removal_case"
    step="removing the package ($how) with an autostart entry: $kind"
    [ "$(package_status)" = installed ] || install_again
    if [ "$how" = purge-after-remove ]; then
        remove_package remove
        echo "test-package: after apt-get remove, $package is $(package_status)"
        place_entry "$kind"
        remove_package purge
    else
        place_entry "$kind"
        if ! entry_is "$kind"; then
            echo "test-package: could not place an autostart entry $kind" >&2
            exit 1
        fi
        remove_package "$how"
    fi
    if [ "$(package_status)" = installed ]; then
        echo "test-package: expected apt-get $how to remove $package" >&2
        exit 1
    fi
    if ! entry_is "$left"; then
        echo "test-package: expected the removal ($how) to leave $left of an entry $kind at" \
             "$autostart_entry; there is: $(run_as_root ls -ld "$autostart_entry" 2>&1)" >&2
        exit 1
    fi
    echo "test-package: apt-get $how with the autostart entry $kind: $left left, as expected"
    remove_placed_entry
done

# The autostart folder goes with the program's entry where that was all it held and no package
# has it, as on a minimal system; the package's own removal script, on a folder of this test's.
step="the removal script on an autostart folder that only the program's entry made"
for others in none entry; do
    folder=$work/postrm-$others/autostart
    mkdir -p "$folder"
    cp "$work/own-entry" "$folder/Steepora 1.0.desktop"
    [ "$others" = none ] || cp "$work/own-entry" "$folder/other.desktop"
    sed -e "s|^entry=.*|entry=\"$folder/Steepora 1.0.desktop\"|" \
        -e "s|^program=.*|program=$installed_program|" \
        "$root/packaging/debian/postrm" >"$work/postrm-$others/postrm"
    sh "$work/postrm-$others/postrm" purge
    if [ -e "$folder/Steepora 1.0.desktop" ] ||
        { [ "$others" = none ] && [ -e "$folder" ]; } ||
        { [ "$others" = entry ] && [ ! -f "$folder/other.desktop" ]; }; then
        echo "test-package: expected the removal script to take the entry, and the folder only" \
             "where nothing else was in it (other files: $others); left: $(ls -A "$folder" 2>&1)" >&2
        exit 1
    fi
done
echo "test-package: the removal script takes the autostart folder only where it left it empty"

step="removing the package"
installed_here=false
remove_installed
