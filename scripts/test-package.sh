#!/usr/bin/env bash
# Builds the Debian package from a configured build folder, installs it with apt-get, checks the
# installed files (desktop entry, AppStream metainfo, icons), tries the installed program on the
# test desktop (packaging/check_installed.py) and removes the package again, with whatever
# apt-get installed along with it, also when a step fails. Ends with a PASS or FAIL line.
#
#   scripts/test-package.sh BUILD_DIR
#
# apt-get needs root, or sudo (which asks for the password where it needs one and there is a
# terminal). Without those rights the script says so and skips the package test (status 0): it
# installs system-wide, which only root may. A machine that has a steepora package installed by
# other means is left alone: the script stops before it builds anything.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/root-rights.sh
source "$root/scripts/root-rights.sh"
package=steepora
installed_program=/usr/bin/steepora
metainfo=/usr/share/metainfo/example.steepora.steepora.metainfo.xml
desktop_entry=/usr/share/applications/steepora.desktop
icon_sizes=(16 22 24 32 48 64 128 256)
# Names what this script installed, so that a later run can remove it after a run that was
# killed before it could clean up. Outside the build folder: any build folder's run may find it.
marker=/var/tmp/steepora-test-package.installed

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
    skipped="installing the package system-wide needs root or sudo rights; run this as root or"
    skipped+=" with sudo to test the Debian package"
    exit 0
fi
run_as_root() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "$@"; }

installed_packages() {
    dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" { print $2 }' |
        LC_ALL=C sort
}

package_known() { dpkg-query -W "$package" >/dev/null 2>&1; }

# Purges the package and what came with it (as listed in the marker), then the marker.
remove_installed() {
    local -a added=()
    [ -f "$marker" ] && mapfile -t added < "$marker"
    echo "test-package: removing ${added[*]:-$package}"
    run_as_root apt-get purge -y -q "${added[@]:-$package}" >/dev/null ||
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
(cd "$work" && run_as_root apt-get install -y -q "./$(basename "$deb")")
installed_packages > "$work/after"
# Everything the install brought: purged again at the end. The package itself comes first.
{ echo "$package"; LC_ALL=C comm -13 "$work/before" "$work/after" | grep -vx "$package" || true; } |
    run_as_root tee "$marker" >/dev/null

step="checking the installed files"
expected=("$installed_program" "$desktop_entry" "$metainfo" /usr/libexec/steepora-autostart-helper
          /usr/lib/steepora/steepora-sound.so
          /usr/share/polkit-1/actions/example.steepora.autostart.policy)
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

step="removing the package"
installed_here=false
remove_installed
