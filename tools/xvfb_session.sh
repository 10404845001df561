# Sourced by the scripts that run the desktop program on a display of their
# own: an Xvfb on a free display number, openbox (minimising needs a window
# manager) and trayer as the system tray. xvfb_start exports DISPLAY;
# xvfb_stop ends what xvfb_start started, by process id.
xvfb_pids=()

xvfb_start() {
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pids+=($!)
    local n
    for n in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(cat "$display_file")"
    rm -f "$display_file"
    [ "$DISPLAY" != ":" ] || { echo "Xvfb did not start" >&2; return 1; }
    openbox >/dev/null 2>&1 &
    xvfb_pids+=($!)
    trayer --edge top --align right --widthtype pixel --width 96 --height 26 \
        --transparent false --tint 0xd0d0d0 --SetDockType true >/dev/null 2>&1 &
    xvfb_pids+=($!)
    # The tray is there once it owns the system tray selection of screen 0.
    for n in $(seq 100); do
        tray_window >/dev/null && return 0
        sleep 0.05
    done
    echo "trayer did not start" >&2
    return 1
}

xvfb_stop() {
    local pid
    for pid in "${xvfb_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${xvfb_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    xvfb_pids=()
}

# Waits up to $2 seconds (default 10) until command $1 succeeds.
wait_for() {
    local limit=$(( ${2:-10} * 20 )) n
    for n in $(seq "$limit"); do
        eval "$1" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

# The tray host's panel: the one trayer window that is mapped.
tray_window() {
    local window
    for window in $(xdotool search --class "^trayer$" 2>/dev/null); do
        if [[ $(xwininfo -id "$window") == *IsViewable* ]]; then
            echo "$window"
            return 0
        fi
    done
    return 1
}

# True when an icon is docked in the tray host's panel $1 (from tray_window).
tray_icon_docked() {
    [ "$(xwininfo -children -id "$1" | sed -n 's/^ *\([0-9]*\) child.*/\1/p')" -gt 0 ]
}

# A profile of its own in a scratch folder for a program run on this display:
# a registry file, a work folder and the loopback interface as the chosen
# adapter 0000. Sets scratch and NIVLOR_REGISTRY; the caller's trap runs
# scratch_stop, which also ends program_pid and the display.
scratch_start() { # BUILD_DIR
    scratch=$(mktemp -d)
    program_pid=
    export NIVLOR_REGISTRY=$scratch/registry.db
    mkdir -p "$scratch/work"
    local reg=$1/tools/nivlor-reg
    "$reg" add 'HKCU\Software\Orbanex\Nivlor\Settings' /v Location /d "$scratch/work" /f >/dev/null
    "$reg" add 'HKLM\System\CurrentControlSet\Services\Class\Net\0000' /v InterfaceName /d lo /f >/dev/null
    "$reg" add 'HKCU\Software\Orbanex\Nivlor\Settings' /v AdapterName /d 0000 /f >/dev/null
}

scratch_stop() {
    [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "${program_pid:-}" ] && wait "$program_pid" 2>/dev/null || true
    xvfb_stop
    rm -rf "$scratch"
}
