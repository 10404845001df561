#!/usr/bin/env bash
# The Debian package from end to end: the build's package target makes it,
# lintian finds no error in it, it installs on this machine with its files and
# the capture capabilities, the installed desktop program shows its tray
# icon and every shared object it maps comes from a package its
# dependencies bring, and the installed program, started by a new user
# who is not root with --console --interface on a veth pair of the test's own
# network namespaces, lays out that user's work folder by itself and reports a
# port scan; without the capabilities the same user cannot capture. Then apt
# installs it on a minimal Debian system of the test's own (debootstrap's
# minbase, kept in BUILD_DIR/package-chroot for later runs), which has
# nothing else, and there too the desktop program's tray icon is drawn
# (BUILD_DIR/package-chroot/tray.png). The package, the user and the
# namespaces are removed at the end. Exit 77 (skipped) without root or when
# a nivlor package is installed already.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/veth_pair.sh"
source "$here/support/debian_chroot.sh"
source "$here/../tools/xvfb_session.sh"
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
launcher_pid=
desktop_pid=
chroot_folder=$build/package-chroot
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
    stop_desktop 2>/dev/null || true
    xvfb_stop
    rm -rf "$chroot_folder/root"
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

# Qt loads every plugin of a kind it finds; these packages' plugins add what
# the program never asks for (image formats its pictures are not in), so a
# machine that has them loads them without needing them.
optional_plugin_packages=" qt6-image-formats-plugins "

# Starts the installed desktop program on the display, as root in ROOT (/
# for this machine) in a network namespace of its own, with a profile in
# HOME that has loopback as its adapter and no alarm sounds; sets
# launcher_pid and desktop_pid, the program's own.
# Usage: start_desktop ROOT HOME LOG
start_desktop() {
    local root=$1 home=$2 log=$3 settings='HKCU\Software\Orbanex\Nivlor\Settings'
    mkdir -p "$root$home"
    {
        in_root "$root" HOME="$home" nivlor-reg add \
            'HKLM\System\CurrentControlSet\Services\Class\Net\0000' /v InterfaceName /d lo /f &&
            in_root "$root" HOME="$home" nivlor-reg add "$settings" /v AdapterName /d 0000 /f &&
            in_root "$root" HOME="$home" nivlor-reg add "$settings" /v PlayWarning \
                /t REG_DWORD /d 0 /f
    } >"$log" 2>&1 || fail "nivlor-reg could not make the desktop program's profile in $root"
    in_root --own-network "$root" HOME="$home" DISPLAY="$DISPLAY" \
        QT_LOGGING_RULES=nivlor.shell.debug=true /usr/bin/nivlor >>"$log" 2>&1 &
    launcher_pid=$!
    wait_for '[ "$(ps -o comm= -p "$(root_command_pid "$launcher_pid")")" = nivlor ]' 10 ||
        fail "the desktop program did not start in $root"
    desktop_pid=$(root_command_pid "$launcher_pid")
}

# Ends the desktop program as the desktop session would; a program that
# does not end within 10 seconds is killed.
stop_desktop() {
    [ -n "$launcher_pid" ] || return 0
    [ -n "$desktop_pid" ] && kill -TERM "$desktop_pid" 2>/dev/null || true
    wait_for '! kill -0 "$launcher_pid"' 10 || true
    [ -n "$desktop_pid" ] && kill -9 "$desktop_pid" 2>/dev/null || true
    kill -9 "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
    launcher_pid=
    desktop_pid=
}

# Waits (at most 20 seconds) for the desktop program's tray icon and for its
# pixels to be drawn, not all of one colour; the tray panel's picture goes
# to SHOT.
# Usage: tray_icon_drawn SHOT
tray_icon_drawn() {
    local shot=$1 tray geometry colours n
    tray=$(tray_window) || return 1
    wait_for '[ -n "$(docked_icon_geometry "$tray")" ]' 20 || { echo "no tray icon docked"; return 1; }
    geometry=$(docked_icon_geometry "$tray")
    for n in $(seq 20); do
        import -window "$tray" "$shot" 2>/dev/null || true
        colours=$(convert "$shot" -crop "$geometry" +repage -format %k info: 2>/dev/null || echo 0)
        [ "$colours" -gt 1 ] && { echo "tray icon $geometry drawn in $colours colours"; return 0; }
        sleep 0.5
    done
    echo "the tray icon $geometry is blank ($colours colour)"
    return 1
}

# Fails unless each shared object that process $1 maps belongs to a package
# that the package's dependencies bring, as apt resolves them.
check_mapped_packages() {
    local pid=$1 depends path owner missing=
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # shellcheck disable=SC2046
    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances \
        $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | grep .) |
        grep -v '^[ <]' | sed 's/:.*//' | sort -u >"$scratch/brought"
    # The package's own files need no dependency.
    dpkg-deb -f "$deb" Package >>"$scratch/brought"
    awk '$6 ~ /^\// && $6 ~ /\.so/ { print $6 }' "/proc/$pid/maps" | sort -u >"$scratch/mapped"
    [ -s "$scratch/mapped" ] || fail "process $pid maps no shared object"
    : >"$scratch/owners"
    while read -r path; do
        # /lib is /usr/lib here, and dpkg knows a file by the path its package gave.
        owner=$( (dpkg -S "$path" || dpkg -S "${path#/usr}") </dev/null 2>/dev/null | grep -v '^diversion' |
            head -n 1 | sed 's/[:,].*//' || true)
        echo "${owner:-(none)} $path" >>"$scratch/owners"
        if [ -z "$owner" ]; then
            echo "$path belongs to no package"
            missing=yes
        elif ! grep -qx "$owner" "$scratch/brought"; then
            if [[ $path == */qt6/plugins/* && $optional_plugin_packages == *" $owner "* ]]; then
                echo "$path ($owner) loaded, not needed"
            else
                echo "the package does not depend on $owner, whose $path the program loads"
                missing=yes
            fi
        fi
    done <"$scratch/mapped"
    sed -n 's|^\([^ ]*\) .*/plugins/\(.*\)|plugin \2 from \1|p' "$scratch/owners"
    [ -z "$missing" ] || fail "the package's dependencies lack what the program loads"
    echo "$(wc -l <"$scratch/mapped") shared objects from $(cut -d' ' -f1 "$scratch/owners" |
        sort -u | wc -l) packages, each brought by the package's dependencies"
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
# The fleet's example configurations.
[ -f /usr/share/doc/nivlor/fleet.md.gz ] || fail "the package did not install fleet.md.gz"
for file in rsyslog-computer-tcp.conf rsyslog-computer-relp.conf rsyslog-computer-journal.conf \
    rsyslog-collector.conf journal-upload.conf journal-remote.conf; do
    [ -f "/usr/share/doc/nivlor/examples/$file" ] || fail "the package did not install examples/$file"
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

# --- The desktop program on this machine: its tray icon is drawn, and what
# it loads, plugins included, comes with the package's dependencies.
xvfb_start
start_desktop / "$scratch/desktop-home" "$scratch/desktop.out"
tray_icon_drawn "$scratch/tray.png" || fail "the desktop program's tray icon is not drawn"
check_mapped_packages "$desktop_pid"
stop_desktop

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

# --- A minimal Debian system with nothing but what apt installs for the
# package: there too the desktop program draws its tray icon.
if debian_chroot_base "$chroot_folder"; then
    debian_chroot_fresh "$chroot_folder"
    root=$chroot_folder/root
    cp "$deb" "$root/tmp/"
    start=$(date +%s)
    in_root "$root" DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "/tmp/$(basename "$deb")" >"$scratch/chroot-install.out" 2>&1 ||
        fail "apt-get could not install the package on the minimal system"
    echo "apt-get install on the minimal system: $(($(date +%s) - start)) s," \
        "$(grep -c '^Setting up' "$scratch/chroot-install.out") packages"
    start_desktop "$root" /root "$scratch/chroot-desktop.out"
    tray_icon_drawn "$chroot_folder/tray.png" ||
        fail "on a system with only the package's dependencies the tray icon is not drawn"
    stop_desktop
    rm -rf "$root"
else
    echo "no minimal system to install on; only the dependency list was checked"
fi
echo "PASS"
