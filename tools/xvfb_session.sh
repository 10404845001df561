# Sourced by the scripts that run the desktop program on a display of their
# own: an Xvfb on a free display number, openbox (minimising needs a window
# manager) and trayer as the system tray. xvfb_start exports DISPLAY;
# xvfb_stop ends what xvfb_start started, by process id. XVFB_SCREEN sets the
# screen (default 1024x768x24).
xvfb_pids=()

# A display number is taken through Xvfb's own lock file, /tmp/.XN-lock:
# with -displayfd Xvfb makes no lock, and two servers starting at once can
# then both try one number, the loser unlinking the winner's socket file.
xvfb_start_once() {
    local number n display=
    for number in $(seq 20 99); do
        Xvfb ":$number" -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp >/dev/null 2>&1 &
        local pid=$!
        wait_for "! kill -0 $pid 2>/dev/null || xvfb_answers $pid $number" 10 || true
        if xvfb_answers "$pid" "$number"; then
            xvfb_pids+=("$pid")
            display=":$number"
            break
        fi
        # Another server holds the number, or this one never answered.
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -n "$display" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=$display
    openbox >/dev/null 2>&1 &
    xvfb_pids+=($!)
    local trayer_log trayer_pid starts=0
    trayer_log=$(mktemp)
    # The tray is there once its panel is mapped; a trayer that ends before
    # that is started again, three starts in all.
    for n in $(seq 400); do
        if [ -z "${trayer_pid:-}" ] || ! kill -0 "$trayer_pid" 2>/dev/null; then
            [ "$starts" -lt 3 ] || break
            starts=$((starts + 1))
            trayer --edge top --align right --widthtype pixel --width 96 --height 26 \
                --transparent false --tint 0xd0d0d0 --SetDockType true >/dev/null 2>>"$trayer_log" &
            trayer_pid=$!
            xvfb_pids+=("$trayer_pid")
        fi
        tray_window >/dev/null && { rm -f "$trayer_log"; return 0; }
        sleep 0.05
    done
    echo "trayer did not start on $DISPLAY:" >&2
    cat "$trayer_log" >&2
    rm -f "$trayer_log"
    return 1
}

# A tray that never shows on a loaded machine is given one more display.
xvfb_start() {
    xvfb_start_once && return 0
    xvfb_stop
    echo "trying another display" >&2
    xvfb_start_once
}

# True when display $2 answers and its lock names server $1, so that the
# answer is not another server's that holds the number.
xvfb_answers() {
    kill -0 "$1" 2>/dev/null &&
        [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$2-lock")" = "$1" ] &&
        xwininfo -root -display ":$2" >/dev/null 2>&1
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
    [ -n "$(docked_icon_geometry "$1")" ]
}

# The geometry (WxH+X+Y within the panel) of the icon docked in the tray
# panel $1; trayer keeps a 1x1 window of its own there, which is no icon.
docked_icon_geometry() {
    xwininfo -children -id "$1" |
        sed -n 's/^ *0x[0-9a-f]* .*  \([0-9]*x[0-9]*+-*[0-9]*+-*[0-9]*\)  .*/\1/p' |
        grep -v '^1x1+' | head -n 1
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
