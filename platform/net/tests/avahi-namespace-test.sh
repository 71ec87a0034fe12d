#!/usr/bin/env bash
# Publishes a service through the Avahi backend inside a network namespace made for this test
# (a veth pair, its own D-Bus system bus and Avahi daemon) and finds it there with avahi-browse.
# Multicast never leaves the namespace. Skips (exit 77) where namespaces cannot be made.
#   avahi-namespace-test.sh PATH-OF-zelmar_avahi_publish_check
#   avahi-namespace-test.sh PATH-OF-zelmar_remote_server_publish_check server
# The server form publishes a remote server for an emulated Facet C on a port of its choosing.
set -u
check=$1
# Deadlines times the run's factor (waitFor, scaled).
# shellcheck source=../../../tools/window-test-support.sh
source "$(dirname "$0")/../../../tools/window-test-support.sh"
mode=${2:-service}
port=40123
name="Facet C"
[[ $mode == server ]] && name=FacetC  # the emulated unit's name

skip() { echo "SKIP: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "creating a network namespace needs root"
for tool in ip unshare dbus-daemon avahi-daemon avahi-browse; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done

ns=zelmar-net-$$
work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns" 2>/dev/null || skip "cannot create a network namespace here"
ip -n "$ns" link add zveth0 type veth peer name zveth1 2>/dev/null || skip "cannot create a veth pair here"
ip -n "$ns" addr add 10.203.0.1/24 dev zveth0
ip -n "$ns" addr add 10.203.0.2/24 dev zveth1
for dev in lo zveth0 zveth1; do ip -n "$ns" link set "$dev" up; done

cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat >"$work/avahi.conf" <<CONF
[server]
host-name=zelmar-ns-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=zveth0,zveth1
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF

ip netns exec "$ns" dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile &
pids+=($!)
waitFor '[[ -S $work/system_bus_socket ]]' 5 || { echo "FAIL: the test's D-Bus daemon did not start"; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system_bus_socket

# The daemon keeps its pid file and socket under /run/avahi-daemon: give it a private one.
mkdir -p /run/avahi-daemon
ip netns exec "$ns" unshare --mount --propagation private \
  sh -c 'mount -t tmpfs zelmar-avahi /run/avahi-daemon && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$1"' \
  avahi "$work/avahi.conf" >"$work/avahi.log" 2>&1 &
pids+=($!)
waitFor 'ip netns exec "$ns" avahi-browse -a -t -p >/dev/null 2>&1' 30 || { echo "FAIL: avahi-daemon did not start"; cat "$work/avahi.log"; exit 1; }

mkfifo "$work/in"
if [[ $mode == server ]]; then
  ip netns exec "$ns" "$check" <"$work/in" >"$work/out" 2>&1 &
else
  ip netns exec "$ns" "$check" "$port" "Facet C" <"$work/in" >"$work/out" 2>&1 &
fi
pids+=($!)
exec 3>"$work/in"
waitFor 'grep -q "^published\|^failed" "$work/out"' 10
if ! grep -q '^published' "$work/out"; then echo "FAIL: not published"; cat "$work/out" "$work/avahi.log"; exit 1; fi
[[ $mode == server ]] && port=$(awk '/^published/ {print $NF; exit}' "$work/out")

# The service as avahi-browse finds it, with its port, name and unit.
found() {
  ip netns exec "$ns" avahi-browse -r -t -p _ZelmarRemote._tcp >"$work/browse" 2>&1
  grep '^=' "$work/browse" | grep ";$port;" | grep -q "\"name=$name\"" &&
    grep '^=' "$work/browse" | grep -q '"ID=ZelmarThunderboltDevice:FacetC2"'
}
waitFor found 30
status=$?
exec 3>&-
if ((status != 0)); then echo "FAIL: avahi-browse did not find the service"; cat "$work/browse" "$work/out"; exit 1; fi
echo "found: $(grep '^=' "$work/browse" | head -1)"
exit 0
