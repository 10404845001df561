#!/usr/bin/env bash
# Takes screenshots of the desktop program under Xvfb with openbox and
# trayer: each tab, the tray menu, both pages of the Options sheet, the About
# box and the Mail dialog, three times: as the desktop shows them by default
# (into OUT_DIR), at a scale factor of 2 (OUT_DIR/scale-2) and with the
# desktop's dark palette, GTK's Adwaita dark theme (OUT_DIR/dark).
# Usage: screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
out=${2:-$top/docs/screenshots}
source "$top/tools/xvfb_session.sh"
trap scratch_stop EXIT

# The window and the tray above it, as a person sees them.
shoot() { # name window-id-or-root
    import -window "${2:-root}" "$shots/$1.png"
    echo "$shots/$1.png"
}
# Waits for the window of that title and activates it; prints its id.
await_window() { # TITLE
    wait_for "xdotool search --onlyvisible --name '^$1\$'" 10 || { echo "no window $1" >&2; return 1; }
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" | tail -n 1)
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    echo "$id"
}
# Opens a menu of the main window with alt+LETTER and chooses by KEYS.
from_menu() { # LETTER KEYS...
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key --window "$window" "alt+$1"
    sleep 0.5
    shift
    xdotool key "$@"
}

# One run of the program with the environment given, into folder $shots.
take_shots() { # FOLDER [VAR=VALUE...]
    shots=$1
    shift
    mkdir -p "$shots"
    scratch_start "$build"
    # The registry monitor's watch list, its keys and a start-up value for the Registry tab.
    local reg=$build/tools/nivlor-reg key
    "$reg" import "$top/resources/registry/watch_list.reg" >/dev/null
    for key in Run RunOnce RunServices RunServicesOnce; do
        "$reg" add "HKLM\Software\Microsoft\Windows\CurrentVersion\$key" /f >/dev/null
    done
    "$reg" add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v Nivlor /d /usr/bin/nivlor /f >/dev/null
    "$reg" add 'HKCU\Software\Orbanex\Nivlor\Settings' /v RunMinimized /t REG_DWORD /d 0 /f >/dev/null
    cp "$top/resources/signatures/"*.SIG "$scratch/work/"

    xvfb_start
    env "$@" "$build/app/nivlor" >"$scratch/program.log" 2>&1 &
    program_pid=$!
    window=$(await_window Nivlor)
    sleep 1

    # Each tab, switched with Ctrl+PgDn from the Network tab.
    local name
    for name in network registry process netstat; do
        sleep 0.5
        shoot "tab-$name" "$window"
        xdotool windowactivate --sync "$window" 2>/dev/null || true
        xdotool key ctrl+Next
    done

    # The tray menu: a right click on the docked icon.
    local tray geometry size
    tray=$(tray_window)
    eval "$(xdotool getwindowgeometry --shell "$tray")"
    geometry=$(docked_icon_geometry "$tray")
    size=${geometry%%+*}
    xdotool mousemove $((X + $(cut -d+ -f2 <<<"$geometry") + ${size%x*} / 2)) \
        $((Y + $(cut -d+ -f3 <<<"$geometry") + ${size#*x} / 2))
    sleep 0.3
    xdotool click 3
    sleep 0.8
    shoot tray-menu
    xdotool key Escape
    sleep 0.3

    # The Options sheet from the File menu: it opens on the Monitor page.
    from_menu f o
    local dialog
    dialog=$(await_window Options)
    sleep 0.5
    shoot options-monitor "$dialog"
    xdotool key ctrl+Prior
    sleep 0.5
    shoot options-general "$dialog"
    xdotool key Escape
    sleep 0.5

    # The About box from the Help menu.
    from_menu h Up Return
    dialog=$(await_window 'About Nivlor')
    sleep 0.5
    shoot about-box "$dialog"
    xdotool key Return
    sleep 0.5

    # The Mail dialog from the File menu, with the report of the log.
    from_menu f Return
    dialog=$(await_window Mail)
    sleep 0.5
    shoot mail-dialog "$dialog"
    xdotool key Escape
    sleep 0.3
    scratch_stop
}

take_shots "$out"
XVFB_SCREEN=2400x1600x24 take_shots "$out/scale-2" QT_SCALE_FACTOR=2
take_shots "$out/dark" QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
