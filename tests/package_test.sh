#!/usr/bin/env bash
# The Debian packages from end to end: the build's package target makes the
# headless package nivlor and the desktop package nivlor-desktop, lintian
# finds nothing in either, and nivlor's dependencies bring no Qt and no X11
# library. The headless package installs on this machine with its files,
# the capture group and no capability but the capture helper's, and runs;
# without the desktop package a start with a display says how to get it.
# The desktop package installs on top: the installed desktop program shows
# its tray icon and every shared object it maps comes from a package its
# dependencies bring. A new user who is not root, in the capture group,
# starts it through /usr/bin/nivlor with a Qt generic plugin of the user's
# own named in QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS: the plugin runs
# with no capability and cannot open a packet socket; given capabilities,
# /usr/bin/nivlor gives them up and the plugin is not loaded at all. The same user,
# started with --console --interface on a veth pair of the test's own
# network namespaces, lays out the work folder by itself and, through the
# capture helper, reports a port scan; outside the group, capture is
# refused. Then apt installs the headless package on a minimal Debian
# system of the test's own (debootstrap's minbase, kept in
# BUILD_DIR/package-chroot for later runs), which gets no Qt and no X11
# library and runs the console program, and the desktop package on top,
# whose desktop program's tray icon is drawn there too
# (BUILD_DIR/package-chroot/tray.png). The packages, the user, the group
# when the test made it and the namespaces are removed at the end. Exit 77
# (skipped) without root or when a nivlor package is installed already.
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
for package in nivlor nivlor-desktop; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
        echo "a $package package is installed on this machine already; it is left alone"
        exit 77
    fi
done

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
group_made=
helper=/usr/lib/nivlor/nivlor-capture
getent group nivlor >/dev/null || group_made=yes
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
    [ -n "$installed" ] && dpkg --purge nivlor-desktop nivlor >/dev/null 2>&1 || true
    [ -n "$group_made" ] && groupdel nivlor 2>/dev/null || true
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
    # The console program execs the desktop program in its place.
    wait_for '[ "$(ps -o comm= -p "$(root_command_pid "$launcher_pid")")" = nivlor-desktop ]' 10 ||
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
# that the desktop package's dependencies bring, as apt resolves them.
check_mapped_packages() {
    local pid=$1 depends path owner missing=
    depends=$(dpkg-deb -f "$desktop_deb" Depends)
    echo "Depends: $depends"
    # shellcheck disable=SC2046
    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances \
        $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | grep .) |
        grep -v '^[ <]' | sed 's/:.*//' | sort -u >"$scratch/brought"
    # The packages' own files need no dependency.
    printf '%s\n' nivlor nivlor-desktop >>"$scratch/brought"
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


# Package names and shared objects of the desktop toolkit: Qt, X11, xcb,
# Wayland, OpenGL, GTK.
toolkit_packages='^(libqt|qt6-|qml6?-|libx11|libxcb|libxcursor|libxext|libxrender|libxi6|libxkbcommon|libxau|libxdmcp|libwayland|libgl1|libglx|libegl|libgles|libopengl|libgtk|libgdk|x11-common|xkb-data)'
toolkit_libraries='lib(Qt|X11|xcb|Xcursor|Xext|Xrender|Xi\.|xkbcommon|Xau|Xdmcp|wayland|GL|GLX|EGL|OpenGL|gtk|gdk)'

# The packages that the package file $1's dependencies bring, as apt
# resolves them from the archive, one a line.
recursive_depends() {
    local depends
    depends=$(dpkg-deb -f "$1" Depends)
    # shellcheck disable=SC2046
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances \
        $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | grep .) |
        grep -v '^[ <]' | sed 's/:.*//' | sort -u
}

# Fails when a program of the headless package in ROOT (/ for this machine)
# links a library of the desktop toolkit.
# Usage: check_headless_programs ROOT
check_headless_programs() {
    local root=$1 program
    for program in /usr/bin/nivlor /usr/bin/nivlor-reg /usr/bin/nivlor-sig "$helper"; do
        [ -e "$root$program" ] || continue
        in_root "$root" ldd "$program" >"$scratch/ldd.out" 2>&1 || fail "ldd $program failed in $root"
        grep -q 'not found' "$scratch/ldd.out" && { cat "$scratch/ldd.out"; fail "$program lacks a library in $root"; }
        grep -E "$toolkit_libraries" "$scratch/ldd.out" && fail "$program links the desktop toolkit"
    done
    return 0
}

# Fails unless, of the files the installed packages hold, only the capture
# helper has a capability, and it has the two capture needs.
check_capabilities() {
    local file caps
    # shellcheck disable=SC2046
    dpkg -L $(dpkg-query -W -f='${Package} ${Status}\n' nivlor nivlor-desktop 2>/dev/null |
        awk '$NF == "installed" { print $1 }') | sort -u >"$scratch/files"
    while read -r file; do
        [ -f "$file" ] || continue
        caps=$(getcap "$file")
        if [ "$file" = "$helper" ]; then
            case "$caps" in
            *cap_net_admin,cap_net_raw=ep*) ;;
            *) fail "the capture helper has not the capture capabilities: '$caps'" ;;
            esac
        elif [ -n "$caps" ]; then
            fail "$file has a capability: $caps"
        fi
    done <"$scratch/files"
    echo "of $(wc -l <"$scratch/files") installed paths only the capture helper has a capability"
}

# --- The packages and lintian.
cmake --build "$build" --target package >"$scratch/package.log" 2>&1 ||
    { cat "$scratch/package.log"; fail "the package target failed"; }
deb=$(ls "$build"/nivlor_*_*.deb)
desktop_deb=$(ls "$build"/nivlor-desktop_*_*.deb)
[ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "expected one headless package, found: $deb"
[ "$(echo "$desktop_deb" | wc -l)" -eq 1 ] || fail "expected one desktop package, found: $desktop_deb"
for package in "$deb" "$desktop_deb"; do
    lintian --fail-on error,warning "$package" >"$scratch/lintian.out" 2>&1 ||
        fail "lintian reports errors or warnings for $package"
    grep -q '^[EW]:' "$scratch/lintian.out" && fail "lintian reports errors or warnings for $package"
done
recursive_depends "$deb" >"$scratch/headless-depends"
grep -E "$toolkit_packages" "$scratch/headless-depends" &&
    fail "the headless package's dependencies bring the desktop toolkit"
echo "the headless package brings $(wc -l <"$scratch/headless-depends") packages, none of the desktop toolkit"
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -f "$desktop_deb" Depends | grep -q "nivlor (= $version)" ||
    fail "the desktop package does not depend on nivlor $version"
dpkg-deb -c "$deb" | grep -E ' \./usr/(lib/nivlor/nivlor-desktop|share/applications/)' &&
    fail "the headless package holds a part of the desktop program"
dpkg-deb -c "$desktop_deb" | grep -E ' \./usr/(bin|share/man|share/nivlor)/.' &&
    fail "the desktop package holds a file of the headless package"

# --- The headless package on this machine: files, group, capabilities.
installed=yes
dpkg -i "$deb" >"$scratch/dpkg.out" 2>&1 || fail "dpkg -i $deb failed"
for file in /usr/bin/nivlor /usr/bin/nivlor-reg /usr/bin/nivlor-sig \
    /usr/share/nivlor/nivlor.html /usr/share/nivlor/NIVLOR.SIG /usr/share/nivlor/BO2K.SIG \
    /usr/share/nivlor/Sounds/Warning.wav /usr/share/nivlor/Sounds/Infected.wav \
    /usr/share/nivlor/screenshots/tab-network.png /usr/share/nivlor/watch_list.reg \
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
for sound in Warning Infected; do
    [ "$(head -c 4 "/usr/share/nivlor/Sounds/$sound.wav")" = RIFF ] || fail "$sound.wav is no wave file"
done
cmp -s /usr/share/nivlor/Sounds/Warning.wav /usr/share/nivlor/Sounds/Infected.wav &&
    fail "the two alarm sounds are the same"
for page in nivlor nivlor-reg nivlor-sig; do
    man -P cat "$page" 2>/dev/null | grep -q "$page" || fail "man $page shows no page"
done
getent group nivlor >/dev/null || fail "the package made no group nivlor"
[ -e "$helper" ] || fail "the package did not install the capture helper $helper"
[ "$(stat -c '%U:%G %a' "$helper")" = "root:nivlor 750" ] ||
    fail "the capture helper is $(stat -c '%U:%G %a' "$helper"), not root:nivlor 750"
check_capabilities
check_headless_programs /
[ "$(/usr/bin/nivlor --version | head -1)" = "Nivlor v.1.95 build 0811" ] || fail "--version"
env -i HOME="$scratch" PATH=/usr/bin:/bin /usr/bin/nivlor --console --processes \
    >"$scratch/processes.out" 2>&1 || fail "nivlor --console --processes failed"
grep -q '/usr/bin/nivlor' "$scratch/processes.out" || fail "the process listing lacks the program itself"
status=0
env -i HOME="$scratch" PATH=/usr/bin:/bin DISPLAY=:0 /usr/bin/nivlor >"$scratch/no-desktop.out" 2>&1 ||
    status=$?
[ "$status" -eq 1 ] && grep -q "is not installed (package nivlor-desktop)" "$scratch/no-desktop.out" ||
    fail "without the desktop package a start with a display does not say so (status $status)"

# --- The desktop package on top: its files; its desktop program draws its
# tray icon, and what it loads, plugins included, comes with the package's
# dependencies.
dpkg -i "$desktop_deb" >>"$scratch/dpkg.out" 2>&1 || fail "dpkg -i $desktop_deb failed"
for file in /usr/lib/nivlor/nivlor-desktop /usr/share/applications/nivlor.desktop \
    /usr/share/icons/hicolor/scalable/apps/nivlor.svg /usr/share/icons/hicolor/48x48/apps/nivlor.png \
    /usr/share/doc/nivlor-desktop/copyright; do
    [ -f "$file" ] || fail "the desktop package did not install $file"
done
grep -qx 'Categories=Network;Security;' /usr/share/applications/nivlor.desktop ||
    fail "the desktop entry's categories are not Network and Security"
grep -qx 'Exec=nivlor' /usr/share/applications/nivlor.desktop || fail "the desktop entry starts no nivlor"
check_capabilities
xvfb_start
start_desktop / "$scratch/desktop-home" "$scratch/desktop.out"
tray_icon_drawn "$scratch/tray.png" || fail "the desktop program's tray icon is not drawn"
check_mapped_packages "$desktop_pid"
stop_desktop
# The desktop program knew itself installed and laid out the work folder.
[ -f "$scratch/desktop-home/.local/share/nivlor/program/NIVLOR.SIG" ] ||
    fail "the installed desktop program did not lay out the work folder"

# --- A new user in the capture group, two namespaces and a veth pair
# between them.
useradd -m -s /bin/sh -G nivlor "$user"
user_made=yes
home=$(getent passwd "$user" | cut -d: -f6)
make_veth_pair "$host_ns" "$peer_ns" "$host_if" "$peer_if" "$host_ip" "$peer_ip"

# The user's own environment; nothing of the test's. exec, so that a
# program started in the background has the pid $! names. outside_group
# runs it without the user's supplementary groups, so outside the group
# nivlor.
as_user() {
    exec ip netns exec "$host_ns" setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin "$@"
}
outside_group() {
    exec ip netns exec "$host_ns" setpriv --reuid="$user" --regid="$user" --clear-groups \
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
# Ends the program $program_pid with SIGTERM (killed after 10 seconds) and
# sets ended_status to its exit status.
end_program() {
    ended_status=0
    kill -TERM "$program_pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program_pid" 2>/dev/null && kill -9 "$program_pid"
    wait "$program_pid" || ended_status=$?
    program_pid=
}
# Connection requests to closed ports of the host side, each answered by a reset.
scan() {
    ip netns exec "$peer_ns" bash -c \
        "for port in 1 7 9; do timeout 2 bash -c '</dev/tcp/$host_ip/'\$port 2>/dev/null; done" || true
}

# The attack log, which a capture that ran has written.
attack_log=nivlor.log
# The user captures through the helper, which holds no capability
# once capture runs.
as_user /usr/bin/nivlor --console --interface "$host_if" </dev/null >"$scratch/capture.out" 2>&1 &
program_pid=$!
wait_for_line "$scratch/capture.out" "Starting network monitoring" ||
    fail "monitoring did not start"
helper_pid=$(ps -o pid=,comm= --ppid "$program_pid" | awk '$2 == "nivlor-capture" { print $1 }')
[ -n "$helper_pid" ] || fail "no capture helper runs below the program"
[ "$(awk '/^CapEff:/ { print $2 }' "/proc/$helper_pid/status")" = 0000000000000000 ] ||
    fail "the running capture helper still holds a capability"
reported=
for _ in $(seq 10); do
    scan
    if wait_for_line "$scratch/capture.out" "Type of attack: Possible TCP port scanning"; then
        reported=yes
        break
    fi
done
[ -n "$reported" ] || fail "no port scan was reported"
grep -q "$peer_ip" "$scratch/capture.out" || fail "the report does not name the scanner $peer_ip"
end_program
[ "$ended_status" = 0 ] || fail "the program ended with status $ended_status"
# Outside the group, capture is refused with a line naming the group,
# and the console program ends.
outside_group /usr/bin/nivlor --console --interface "$host_if" </dev/null \
    >"$scratch/outside.out" 2>&1 &
program_pid=$!
wait_for '! kill -0 "$program_pid"' 20 || fail "outside the group the program did not end"
end_program
[ "$ended_status" = 1 ] || fail "outside the group the program ended with status $ended_status"
grep -q "Starting network monitoring" "$scratch/outside.out" &&
    fail "outside the group nivlor monitoring started"
grep -qF "only members of the group nivlor may capture" "$scratch/outside.out" ||
    fail "the refusal does not name the group"

# --- The work folder the console program laid out by itself.
work=$home/.local/share/nivlor/program
for file in nivlor.html NIVLOR.SIG BO2K.SIG Sounds/Warning.wav Sounds/Infected.wav $attack_log; do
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

# --- The user's own Qt plugin, named through QT_PLUGIN_PATH and
# QT_QPA_GENERIC_PLUGINS, runs in the desktop program started through
# /usr/bin/nivlor with a display: without a capability, and it cannot open
# a packet socket.
install -d -o "$user" -g "$user" "$home/plugins" "$home/plugins/generic"
install -o "$user" -g "$user" -m 644 "$build/tests/libcapability_probe_plugin.so" "$home/plugins/generic/"
report=$home/plugin-report
as_user DISPLAY="$DISPLAY" QT_PLUGIN_PATH="$home/plugins" QT_QPA_GENERIC_PLUGINS=nivlorprobe \
    NIVLOR_PROBE_REPORT="$report" /usr/bin/nivlor </dev/null >"$scratch/plugin.out" 2>&1 &
program_pid=$!
wait_for '[ -s "$report" ] && grep -q "^packet " "$report"' 20 ||
    fail "the user's plugin did not run in the desktop program"
end_program
cat "$report"
grep -qx "program /usr/lib/nivlor/nivlor-desktop" "$report" || fail "the plugin ran in another program"
grep -qx "CapEff 0000000000000000" "$report" || fail "the user's plugin ran with a capability"
grep -qx "packet refused" "$report" || fail "the user's plugin opened a packet socket"

# Should /usr/bin/nivlor have the capabilities after all, it gives them up
# and drops the loader variables before it starts the desktop program: the
# plugin is not loaded at all.
setcap cap_net_raw,cap_net_admin=ep /usr/bin/nivlor
rm -f "$report"
as_user DISPLAY="$DISPLAY" QT_PLUGIN_PATH="$home/plugins" QT_QPA_GENERIC_PLUGINS=nivlorprobe \
    NIVLOR_PROBE_REPORT="$report" /usr/bin/nivlor </dev/null >"$scratch/plugin-caps.out" 2>&1 &
program_pid=$!
wait_for '[ "$(ps -o comm= -p "$(root_command_pid "$program_pid")")" = nivlor-desktop ]' 10 ||
    fail "started with capabilities, /usr/bin/nivlor did not start the desktop program"
desktop=$(root_command_pid "$program_pid")
# A window shown (the Options, as no adapter is chosen yet): Qt is set up,
# and its generic plugins would have been loaded.
wait_for '[ -n "$(xdotool search --onlyvisible --pid "$desktop" 2>/dev/null)" ]' 20 ||
    fail "started with capabilities, the desktop program shows no window"
[ "$(awk '/^CapEff:/ { print $2 }' "/proc/$desktop/status")" = 0000000000000000 ] ||
    fail "started through a /usr/bin/nivlor with capabilities, the desktop program holds one"
grep -q capability_probe_plugin "/proc/$desktop/maps" && fail "the user's plugin was loaded after all"
[ -e "$report" ] && fail "the user's plugin ran in a program started with capabilities"
end_program
setcap -r /usr/bin/nivlor

# --- Removal.
dpkg --purge nivlor-desktop nivlor >"$scratch/purge.out" 2>&1 || fail "dpkg --purge failed"
installed=
for file in /usr/bin/nivlor /usr/lib/nivlor; do
    [ -e "$file" ] && fail "$file is still there after the purge"
done
remove_user
user_made=
getent passwd "$user" >/dev/null && fail "the user $user is still there"
[ -e "$home" ] && fail "the home folder $home is still there"

# --- A minimal Debian system with nothing but what apt installs for the
# packages: the headless package brings no Qt and no X11 library and its
# console program runs; on top of it the desktop program draws its tray
# icon.
if debian_chroot_base "$chroot_folder"; then
    debian_chroot_fresh "$chroot_folder"
    root=$chroot_folder/root
    cp "$deb" "$desktop_deb" "$root/tmp/"
    start=$(date +%s)
    in_root "$root" DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "/tmp/$(basename "$deb")" >"$scratch/chroot-install.out" 2>&1 ||
        fail "apt-get could not install the headless package on the minimal system"
    echo "apt-get install nivlor on the minimal system: $(($(date +%s) - start)) s," \
        "$(grep -c '^Setting up' "$scratch/chroot-install.out") packages"
    in_root "$root" dpkg-query -W -f='${Package}\n' >"$scratch/chroot-packages"
    grep -E "$toolkit_packages" "$scratch/chroot-packages" &&
        fail "installing the headless package brought the desktop toolkit"
    check_headless_programs "$root"
    in_root "$root" HOME=/root nivlor --console --processes >"$scratch/chroot-processes.out" 2>&1 ||
        fail "nivlor --console --processes failed on the minimal system"
    grep -q '/usr/bin/nivlor' "$scratch/chroot-processes.out" ||
        fail "the process listing on the minimal system lacks the program itself"
    start=$(date +%s)
    in_root "$root" DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "/tmp/$(basename "$desktop_deb")" >"$scratch/chroot-install.out" 2>&1 ||
        fail "apt-get could not install the desktop package on the minimal system"
    echo "apt-get install nivlor-desktop on top: $(($(date +%s) - start)) s," \
        "$(grep -c '^Setting up' "$scratch/chroot-install.out") packages"
    start_desktop "$root" /root "$scratch/chroot-desktop.out"
    tray_icon_drawn "$chroot_folder/tray.png" ||
        fail "on a system with only the packages' dependencies the tray icon is not drawn"
    stop_desktop
    rm -rf "$root"
else
    echo "no minimal system to install on; only the dependency lists were checked"
fi
echo "PASS"
