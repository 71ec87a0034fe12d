#!/bin/sh
# Removes the installed Facet and Chorale Thunderbolt software:
#   programs      <root>/usr/local/bin/{zelmar-control,facet-helper,zelmar-firmware-updater,
#                 zelmar-driver-sim,zelmar-props,facetchorale-uninstall}
#   libraries     <root>/usr/local/lib/libzelmar-driver.so*
#   resources     <root>/usr/local/share/zelmar/
#   menu entries  <root>/usr/local/share/applications/{zelmar-control,zelmar-firmware-updater,
#                 facetchorale-uninstall}.desktop
#   helper start  <root>/etc/xdg/autostart/facet-helper.desktop
#   driver sim    <root>/etc/systemd/system/zelmar-driver-sim.service
#   prompt        <root>/usr/share/polkit-1/actions/com.zelmarworks.facetchorale.uninstall.policy
# Usage: FacetChoraleUnInstall.sh [--root DIR]   (DIR defaults to /, for tests a scratch folder)
# Files already gone are fine; any other failure stops the script with a non-zero status.
set -eu

root=/
if [ "$#" -gt 0 ]; then
    if [ "$1" = "--root" ] && [ "$#" -eq 2 ]; then
        root=$2
    else
        echo "usage: $0 [--root DIR]" >&2
        exit 2
    fi
fi
if [ ! -d "$root" ]; then
    echo "no such folder: $root" >&2
    exit 2
fi
root=${root%/}

remove_file() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        rm -f -- "$1"
    fi
}

# The driver simulator's service stops before its files go (only on the real system).
if [ -z "$root" ] && [ -e /etc/systemd/system/zelmar-driver-sim.service ] && command -v systemctl >/dev/null 2>&1; then
    systemctl disable --now zelmar-driver-sim.service
fi

for program in zelmar-control facet-helper zelmar-firmware-updater zelmar-driver-sim zelmar-props facetchorale-uninstall; do
    remove_file "$root/usr/local/bin/$program"
done
for library in "$root"/usr/local/lib/libzelmar-driver.so*; do
    [ -e "$library" ] || [ -L "$library" ] || continue
    remove_file "$library"
done
for entry in zelmar-control zelmar-firmware-updater facetchorale-uninstall; do
    remove_file "$root/usr/local/share/applications/$entry.desktop"
done
remove_file "$root/etc/xdg/autostart/facet-helper.desktop"
remove_file "$root/etc/systemd/system/zelmar-driver-sim.service"
remove_file "$root/usr/share/polkit-1/actions/com.zelmarworks.facetchorale.uninstall.policy"
if [ -d "$root/usr/local/share/zelmar" ]; then
    rm -rf -- "$root/usr/local/share/zelmar"
fi
if [ -z "$root" ] && command -v systemctl >/dev/null 2>&1; then
    systemctl daemon-reload || true
fi
echo "Facet and Chorale Thunderbolt software removed."
