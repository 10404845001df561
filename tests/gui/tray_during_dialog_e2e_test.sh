#!/usr/bin/env bash
# The real desktop program under Xvfb with openbox and trayer, with the About
# box open: a right click on the tray icon opens the tray menu with Hide and
# Exit enabled and Options and About grey (the menu read from the program's
# trace and seen on a screenshot of the screen); the main window minimised
# then stays minimised, not hidden, and the menu's Restore brings back the
# window and the About box; Exit from the menu closes the box and the
# program. Exit 77 (skipped) without root.
# Usage: tray_during_dialog_e2e_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_in_namespace.sh"

desktop_test_begin t 10.205.0.1 10.205.0.2
start_desktop_program
tray=$(tray_window)
wait_for 'tray_icon_docked "$tray"' 10 || fail "the tray icon did not dock in trayer"

# Help, About...: the last item of the Help menu.
open_about() {
    local pause
    for pause in 0.4 1.5 3; do
        xdotool windowactivate --sync "$window" 2>/dev/null || true
        xdotool key --window "$window" alt+h
        sleep "$pause"
        xdotool key Up Return
        wait_for 'xdotool search --onlyvisible --name "^About Nivlor\$"' 10 && return 0
        xdotool key Escape
    done
    fail "the About box did not open"
}
mapped() { [[ $(xwininfo -id "$1") == *IsViewable* ]]; }
# Right click on the icon docked in trayer's panel; waits for the menu's trace line.
open_tray_menu() { # TRACE_LINES_BEFORE
    local geometry size x y
    eval "$(xdotool getwindowgeometry --shell "$tray")"
    geometry=$(docked_icon_geometry "$tray")
    size=${geometry%%+*}
    x=$((X + $(cut -d+ -f2 <<<"$geometry") + ${size%x*} / 2))
    y=$((Y + $(cut -d+ -f3 <<<"$geometry") + ${size#*x} / 2))
    xdotool mousemove "$x" "$y"
    sleep 0.1
    xdotool click 3
    wait_for "[ \$(grep -c 'tray menu:' \"\$scratch/trace.log\") -gt $1 ]" 10 ||
        fail "a right click on the tray icon opened no tray menu"
}
menu_count() { grep -c 'tray menu:' "$scratch/trace.log" || true; }

open_about
about=$(xdotool search --onlyvisible --name '^About Nivlor$' | head -n 1)
echo "About box open"

open_tray_menu "$(menu_count)"
menu=$(grep 'tray menu:' "$scratch/trace.log" | tail -n 1)
echo "$menu"
[[ $menu == *"&Hide on, &Options off, View log file on, About Nivlor off, Exit on"* ]] ||
    fail "the tray menu's items are not as they should be during the About box"
# Kept in the build folder for a look at what the test saw.
shot=$build/tests/tray-menu-during-about.png
import -window root "$shot"
# The menu is on the screen: a mapped pop-up window of the program's (no
# window manager frame) wider than the tray icon's own.
popup() {
    local w info
    for w in $(xdotool search --onlyvisible --class nivlor); do
        info=$(xwininfo -id "$w")
        [[ $info == *"Override Redirect State: yes"* ]] || continue
        [ "$(sed -n 's/.*Width: *//p' <<<"$info")" -gt 60 ] && { echo "$w"; return 0; }
    done
    return 0
}
wait_for '[ -n "$(popup)" ]' 5 || fail "no tray menu on the screen"
[ -s "$shot" ] || fail "no screenshot"
echo "tray menu open during the About box"
xdotool key Escape
wait_for '[ -z "$(popup)" ]' 5 || fail "Escape did not close the tray menu"

xdotool windowminimize "$window"
wait_for '! mapped "$window"' 10 || fail "the main window was not minimised"
sleep 0.3
trace "window hidden in the tray" && fail "the window was hidden in the tray with the About box open"
echo "minimised with the About box open, not hidden"

# The menu's first item now reads Restore; Down and Return choose it.
open_tray_menu "$(menu_count)"
grep 'tray menu:' "$scratch/trace.log" | tail -n 1 | grep -q 'Restore on' ||
    fail "the tray menu does not offer Restore"
sleep 0.3
xdotool key Down Return
wait_for 'mapped "$window" && mapped "$about"' 10 || fail "Restore did not show the window and the About box"
echo "Restore showed the window and the About box"

# Exit from the tray menu: the About box closes, then the program ends with 0.
open_tray_menu "$(menu_count)"
sleep 0.3
xdotool key Up Return
status=0
for n in $(seq 200); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.05
done
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "Exit during the About box ended the program with $status"
echo "Exit during the About box closed it and the program"
echo "1 passed, 0 failed"
