#!/bin/sh
# Removes the installed Facet and Chorale Thunderbolt software:
#   programs      <root>/usr/local/bin/{zelmar-control,facet-helper,zelmar-firmware-updater,zelmar-driver-check,
#                 zelmar-driver-sim,zelmar-props,zelmar-emulator,facetchorale-uninstall}
#   resources     <root>/usr/local/share/zelmar/
#   menu entries  <root>/usr/local/share/applications/{zelmar-control,zelmar-firmware-updater,
#                 facetchorale-uninstall}.desktop
#   icons         <root>/usr/local/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128}/apps/{zelmar-control,
#                 zelmar-facetchorale}.png <root>/usr/local/share/icons/hicolor/256x256/apps/zelmar-facetchorale.png
#   file type     <root>/usr/local/share/mime/packages/zelmar-snapshot-mime.xml
#   helper start  <root>/etc/xdg/autostart/facet-helper.desktop
#   driver sim    <root>/etc/systemd/system/zelmar-driver-sim.service
#   prompt        <root>/usr/share/polkit-1/actions/com.zelmarworks.facetchorale.uninstall.policy
# and the caches the installation made of them: the file-type database beside the file type and
# the menu's file-type cache are made again from what other programs left there, or removed with
# the last file they were made from.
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

# The driver simulator's service stops and loses its start links before its files go (only on the
# real system; where systemd does not run the system, as in many containers, only the links go).
if [ -z "$root" ] && [ -e /etc/systemd/system/zelmar-driver-sim.service ] && command -v systemctl >/dev/null 2>&1; then
    if [ -d /run/systemd/system ]; then
        systemctl disable --now zelmar-driver-sim.service
    else
        systemctl disable zelmar-driver-sim.service
    fi
fi

for program in zelmar-control facet-helper zelmar-firmware-updater zelmar-driver-check zelmar-driver-sim zelmar-props \
               zelmar-emulator facetchorale-uninstall; do
    remove_file "$root/usr/local/bin/$program"
done
applications=$root/usr/local/share/applications
for entry in zelmar-control zelmar-firmware-updater facetchorale-uninstall; do
    remove_file "$applications/$entry.desktop"
done
icons=$root/usr/local/share/icons/hicolor
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128; do
    remove_file "$icons/$size/apps/zelmar-control.png"
    remove_file "$icons/$size/apps/zelmar-facetchorale.png"
done
remove_file "$icons/256x256/apps/zelmar-facetchorale.png"
mime=$root/usr/local/share/mime
remove_file "$mime/packages/zelmar-snapshot-mime.xml"
remove_file "$root/etc/xdg/autostart/facet-helper.desktop"
remove_file "$root/etc/systemd/system/zelmar-driver-sim.service"
remove_file "$root/usr/share/polkit-1/actions/com.zelmarworks.facetchorale.uninstall.policy"
if [ -d "$root/usr/local/share/zelmar" ]; then
    rm -rf -- "$root/usr/local/share/zelmar"
fi

# The file-type database is made from the definitions in packages/ alone: with none left it goes,
# else it is made again without ours.
if [ -d "$mime" ]; then
    if [ -z "$(ls -A "$mime/packages" 2>/dev/null)" ]; then
        find "$mime" -mindepth 1 -maxdepth 1 ! -name packages -exec rm -rf -- {} +
    elif command -v update-mime-database >/dev/null 2>&1; then
        update-mime-database "$mime"
    fi
fi
# Likewise the menu's file-type cache, from the menu entries beside it.
if [ -e "$applications/mimeinfo.cache" ]; then
    if [ -z "$(find "$applications" -name '*.desktop' -print | head -n 1)" ]; then
        remove_file "$applications/mimeinfo.cache"
    elif command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database "$applications"
    fi
fi
if [ -z "$root" ] && [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
    systemctl daemon-reload || true
fi
echo "Facet and Chorale Thunderbolt software removed."
