#!/usr/bin/env bash
# The Debian package from end to end: the build's package target makes it,
# lintian finds no error in it, it installs on this machine with its files and
# the capture capabilities, and the installed program, started by a new user
# who is not root with --console --interface on a veth pair of the test's own
# network namespaces, lays out that user's work folder by itself and reports a
# port scan; without the capabilities the same user cannot capture. The
# package, the user and the namespaces are removed at the end. Exit 77
# (skipped) without root or when a nivlor package is installed already.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/support/veth_pair.sh"
build=$(cd "${1:?build folder}" && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: the test installs a package, makes a user and network namespaces"
    exit 77
fi
if dpkg-query -W -f='${Status}' nivlor 2>/dev/null | grep -q "installed"; then
    echo "a nivlor package is installed on this machine already; it is left alone"
    exit 77
fi

tag=$$
user=nvpkg$tag
name_veth_pair p
host_ip=10.204.0.1
peer_ip=10.204.0.2
scratch=$(mktemp -d)
chmod 755 "$scratch"
program_pid=
installed=
user_made=
# Ends what still runs as the test's user, by pid; the user goes after.
remove_user() {
    for _ in $(seq 20); do
        pids=$(ps -o pid= -u "$user" 2>/dev/null || true)
        [ -z "$pids" ] && break
        # shellcheck disable=SC2086
        kill -9 $pids 2>/dev/null || true
        sleep 0.1
    done
    userdel -r "$user" 2>/dev/null || true
}
cleanup() {
    [ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null || true
    ip netns del "$host_ns" 2>/dev/null || true
    ip netns del "$peer_ns" 2>/dev/null || true
    [ -n "$user_made" ] && remove_user || true
    [ -n "$installed" ] && dpkg --purge nivlor >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for f in "$scratch"/*.out; do
        [ -e "$f" ] && { echo "--- $f"; cat "$f"; }
    done
    exit 1
}

# --- The package and lintian.
cmake --build "$build" --target package >"$scratch/package.log" 2>&1 ||
    { cat "$scratch/package.log"; fail "the package target failed"; }
deb=$(ls "$build"/nivlor_*_*.deb)
[ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "expected one package, found: $deb"
lintian --fail-on error "$deb" >"$scratch/lintian.out" 2>&1 || fail "lintian reports errors"
grep -q '^E:' "$scratch/lintian.out" && fail "lintian reports errors"

# --- Installation: files, capabilities.
installed=yes
dpkg -i "$deb" >"$scratch/dpkg.out" 2>&1 || fail "dpkg -i failed"
for file in /usr/bin/nivlor /usr/bin/nivlor-reg /usr/bin/nivlor-sig \
    /usr/share/nivlor/nivlor.html /usr/share/nivlor/NIVLOR.SIG /usr/share/nivlor/BO2K.SIG \
    /usr/share/nivlor/Sounds/Warning.wav /usr/share/nivlor/Sounds/Infected.wav \
    /usr/share/nivlor/screenshots/tab-network.png /usr/share/nivlor/watch_list.reg \
    /usr/share/icons/hicolor/scalable/apps/nivlor.svg /usr/share/icons/hicolor/48x48/apps/nivlor.png \
    /usr/share/applications/nivlor.desktop \
    /usr/share/man/man1/nivlor.1.gz /usr/share/man/man1/nivlor-reg.1.gz \
    /usr/share/man/man1/nivlor-sig.1.gz /usr/share/doc/nivlor/copyright; do
    [ -f "$file" ] || fail "the package did not install $file"
done
grep -qx 'Categories=Network;Security;' /usr/share/applications/nivlor.desktop ||
    fail "the desktop entry's categories are not Network and Security"
grep -qx 'Exec=nivlor' /usr/share/applications/nivlor.desktop || fail "the desktop entry starts no nivlor"
for sound in Warning Infected; do
    [ "$(head -c 4 "/usr/share/nivlor/Sounds/$sound.wav")" = RIFF ] || fail "$sound.wav is no wave file"
done
cmp -s /usr/share/nivlor/Sounds/Warning.wav /usr/share/nivlor/Sounds/Infected.wav &&
    fail "the two alarm sounds are the same"
for page in nivlor nivlor-reg nivlor-sig; do
    man -P cat "$page" 2>/dev/null | grep -q "$page" || fail "man $page shows no page"
done
caps=$(getcap /usr/bin/nivlor)
case "$caps" in
*cap_net_admin,cap_net_raw=ep*) ;;
*) fail "/usr/bin/nivlor has not the capture capabilities: '$caps'" ;;
esac
[ "$(/usr/bin/nivlor --version | head -1)" = "Nivlor v.1.95 build 0811" ] || fail "--version"

# --- A new user, two namespaces and a veth pair between them.
useradd -m -s /bin/sh "$user"
user_made=yes
home=$(getent passwd "$user" | cut -d: -f6)
make_veth_pair "$host_ns" "$peer_ns" "$host_if" "$peer_if" "$host_ip" "$peer_ip"

# The user's own environment; nothing of the test's. exec, so that a
# program started in the background has the pid $! names.
as_user() {
    exec ip netns exec "$host_ns" setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin "$@"
}
# True once the file holds the line (at most 20 seconds).
wait_for_line() {
    for _ in $(seq 200); do
        grep -qxF "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
# Connection requests to closed ports of the host side, each answered by a reset.
scan() {
    ip netns exec "$peer_ns" bash -c \
        "for port in 1 7 9; do timeout 2 bash -c '</dev/tcp/$host_ip/'\$port 2>/dev/null; done" || true
}

as_user /usr/bin/nivlor --console --interface "$host_if" </dev/null >"$scratch/capture.out" 2>&1 &
program_pid=$!
wait_for_line "$scratch/capture.out" "Starting network monitoring" ||
    fail "monitoring did not start"
reported=
for _ in $(seq 10); do
    scan
    if wait_for_line "$scratch/capture.out" "Type of attack: Possible TCP port scanning"; then
        reported=yes
        break
    fi
done
[ -n "$reported" ] || fail "no port scan was reported"
grep -q "Attacker: $peer_ip" "$scratch/capture.out" || grep -q "$peer_ip" "$scratch/capture.out" ||
    fail "the report does not name the scanner $peer_ip"
kill -TERM "$program_pid"
status=0
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end on SIGTERM"
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"

# --- The work folder it laid out by itself.
work=$home/.local/share/nivlor/program
for file in nivlor.html NIVLOR.SIG BO2K.SIG Sounds/Warning.wav Sounds/Infected.wav nivlor.log; do
    [ -f "$work/$file" ] || fail "the work folder lacks $file"
done
[ "$(readlink "$work/nivlor")" = /usr/bin/nivlor ] || fail "the work folder has no link to the program"
[ "$(stat -c %U "$work/NIVLOR.SIG")" = "$user" ] || fail "the work folder is not the user's"
(as_user /usr/bin/nivlor-reg query 'HKCU\Software\Orbanex\Nivlor\Settings' /v Location) \
    >"$scratch/location.out" 2>&1 || fail "no \"Location\" in the user's profile"
grep -q "REG_SZ *$work\$" "$scratch/location.out" || fail "\"Location\" is not $work"
(as_user /usr/bin/nivlor-reg query 'HKCU\Software\Orbanex\Nivlor\Registry monitor') \
    >"$scratch/watch.out" 2>&1 || fail "the default watch list was not imported"
grep -q "Machine Services;REG_VAL" "$scratch/watch.out" || fail "the watch list lacks \"Machine Services\""
(as_user /usr/bin/nivlor-reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\RunServices') \
    >/dev/null 2>&1 || fail "the watched key RunServices was not made"

# --- The same user without the capabilities cannot capture.
setcap -r /usr/bin/nivlor
as_user timeout 20 /usr/bin/nivlor --console --interface "$host_if" </dev/null \
    >"$scratch/nocaps.out" 2>&1 &
program_pid=$!
wait_for_line "$scratch/nocaps.out" "Capture needs root or the CAP_NET_RAW capability." ||
    { cat "$scratch/nocaps.out"; fail "without the capabilities capture did not fail"; }
grep -q "Starting network monitoring" "$scratch/nocaps.out" &&
    fail "without the capabilities monitoring started"
kill -TERM "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=

# --- Removal.
dpkg --purge nivlor >"$scratch/purge.out" 2>&1 || fail "dpkg --purge failed"
installed=
[ -e /usr/bin/nivlor ] && fail "/usr/bin/nivlor is still there after the purge"
remove_user
user_made=
getent passwd "$user" >/dev/null && fail "the user $user is still there"
[ -e "$home" ] && fail "the home folder $home is still there"
echo "PASS"
