#!/usr/bin/env bash
# Takes screenshots of the desktop program under Xvfb with openbox and
# trayer: each tab, the tray menu, the About box and the Mail dialog, into
# docs/screenshots/
# Usage: screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
out=${2:-$top/docs/screenshots}
source "$top/tools/xvfb_session.sh"
mkdir -p "$out"
trap scratch_stop EXIT
scratch_start "$build"
# The registry monitor's watch list, its keys and a start-up value for the Registry tab.
reg=$build/tools/nivlor-reg
"$reg" import "$top/resources/registry/watch_list.reg" >/dev/null
for key in Run RunOnce RunServices RunServicesOnce; do
    "$reg" add "HKLM\Software\Microsoft\Windows\CurrentVersion\$key" /f >/dev/null
done
"$reg" add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v Nivlor /d /usr/bin/nivlor /f >/dev/null
cp "$top/resources/signatures/"*.SIG "$scratch/work/"

xvfb_start
"$build/app/nivlor" >"$scratch/program.log" 2>&1 &
program_pid=$!
wait_for 'xdotool search --onlyvisible --name "^Nivlor\$"' 20
window=$(xdotool search --onlyvisible --name '^Nivlor$' | head -n 1)
sleep 1

# The window and the tray above it, as a person sees them.
shoot() { # name window-id-or-root
    import -window "${2:-root}" "$out/$1.png"
    echo "$out/$1.png"
}
# The window's own area on the screen, without the window manager's frame.
info=$(xwininfo -id "$window")
X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
HEIGHT=$(sed -n 's/.*Height: *//p' <<<"$info")
tabs_y=$((Y + HEIGHT - 31))
tab_x=(50 120 190 255)
names=(network registry process netstat)
for i in 3 2 1 0; do
    # Click on each tab's label in the strip above the status bar.
    label_x=$((X + ${tab_x[$i]}))
    xdotool mousemove "$label_x" "$tabs_y"
    sleep 0.2
    xdotool click 1
    sleep 0.4
    shoot "tab-${names[$i]}" "$window"
done

# The tray menu: a right click on the docked icon.
tray=$(tray_window)
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH - 13)) $((Y + HEIGHT / 2))
sleep 0.3
xdotool mousedown 3
sleep 0.1
xdotool mouseup 3
wait_for 'xdotool search --onlyvisible --class nivlor | grep -v "^$window\$"' 5 || true
sleep 0.5
shoot tray-menu
xdotool key Escape
sleep 0.3

# The About box from the Help menu.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --window "$window" alt+h
sleep 0.4
xdotool key Up Return
wait_for 'xdotool search --onlyvisible --name "^About Nivlor\$"' 10
sleep 0.5
shoot about-box "$(xdotool search --onlyvisible --name '^About Nivlor$' | head -n 1)"
xdotool key Return

# The Mail dialog from the File menu, with the report of the log.
sleep 0.5
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --window "$window" alt+f
sleep 0.4
xdotool key Return
wait_for 'xdotool search --onlyvisible --name "^Mail\$"' 10
sleep 0.5
shoot mail-dialog "$(xdotool search --onlyvisible --name '^Mail$' | head -n 1)"
xdotool key Escape
