#!/bin/sh
# Removes the installed Facet and Chorale Thunderbolt software:
#   programs      <root><prefix>/bin/{zelmar-control,facet-helper,zelmar-firmware-updater,zelmar-driver-check,
#                 zelmar-driver-sim,zelmar-props,zelmar-emulator,facetchorale-uninstall}
#   resources     <root><prefix>/share/zelmar/
#   menu entries  <root><prefix>/share/applications/{zelmar-control,zelmar-firmware-updater,
#                 facetchorale-uninstall}.desktop
#   icons         <root><prefix>/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128}/apps/{zelmar-control,
#                 zelmar-facetchorale}.png <root><prefix>/share/icons/hicolor/256x256/apps/zelmar-facetchorale.png
#   file type     <root><prefix>/share/mime/packages/zelmar-snapshot-mime.xml
#   helper start  <root>/etc/xdg/autostart/facet-helper.desktop
#   driver sim    <root>/etc/systemd/system/zelmar-driver-sim.service
#   prompt        <root>/usr/share/polkit-1/actions/com.zelmarworks.facetchorale.uninstall.policy
# and the caches the installation made of them: the file-type database beside the file type and
# the menu's file-type cache are made again from what other programs left there, or removed with
# the last file they were made from. <prefix> is the prefix the software was installed with (the
# installation writes it on the line "prefix=" below).
# Usage: FacetChoraleUnInstall.sh [--root DIR]
#   Run with administrator rights granted for it (pkexec, sudo) it takes no arguments and removes
#   the installation from the system. --root DIR (for tests, a scratch folder) is for a caller who
#   runs it with its own rights: DIR is taken at its real path, and no folder below it on the way
#   to what is removed may be a symbolic link.
# Files already gone are fine; any other failure stops the script with a non-zero status.
set -eu

prefix='/usr/local'

root=/
if [ "$#" -gt 0 ]; then
    # Rights granted for this script alone do not stretch to another folder: given a root, it
    # would remove whatever links planted below that root point at.
    if [ -n "${PKEXEC_UID:-}" ] || [ -n "${SUDO_UID:-}" ]; then
        echo "$0: run with administrator rights granted for it, the uninstall script takes no arguments" >&2
        exit 2
    fi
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
check_links=
if [ "$root" != / ]; then
    root=$(cd -P -- "$root" && pwd -P)
    check_links=1
fi
root=${root%/}
installed=$root$prefix

# With a root given, every folder on the way from it to what is removed must be a folder, not a
# symbolic link (which could lead the removal out of the root).
refuse_links_below_root() {
    [ -n "$check_links" ] || return 0
    at=$root
    rest=${1#"$root"}
    saved_ifs=$IFS
    IFS=/
    set -f
    for part in $rest; do
        [ -n "$part" ] || continue
        at=$at/$part
        if [ -L "$at" ]; then
            IFS=$saved_ifs
            echo "$0: $at is a symbolic link: nothing is removed" >&2
            exit 2
        fi
        [ -e "$at" ] || break
    done
    set +f
    IFS=$saved_ifs
}

for folder in "$installed/bin" "$installed/share/zelmar" "$installed/share/applications" \
              "$installed/share/icons/hicolor" "$installed/share/mime/packages" "$root/etc/xdg/autostart" \
              "$root/etc/systemd/system" "$root/usr/share/polkit-1/actions"; do
    refuse_links_below_root "$folder"
done
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
    refuse_links_below_root "$installed/share/icons/hicolor/$size/apps"
done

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
    remove_file "$installed/bin/$program"
done
applications=$installed/share/applications
for entry in zelmar-control zelmar-firmware-updater facetchorale-uninstall; do
    remove_file "$applications/$entry.desktop"
done
icons=$installed/share/icons/hicolor
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128; do
    remove_file "$icons/$size/apps/zelmar-control.png"
    remove_file "$icons/$size/apps/zelmar-facetchorale.png"
done
remove_file "$icons/256x256/apps/zelmar-facetchorale.png"
mime=$installed/share/mime
remove_file "$mime/packages/zelmar-snapshot-mime.xml"
remove_file "$root/etc/xdg/autostart/facet-helper.desktop"
remove_file "$root/etc/systemd/system/zelmar-driver-sim.service"
remove_file "$root/usr/share/polkit-1/actions/com.zelmarworks.facetchorale.uninstall.policy"
if [ -d "$installed/share/zelmar" ]; then
    rm -rf -- "$installed/share/zelmar"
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
