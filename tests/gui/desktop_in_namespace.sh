# Sourced by the tests that run the real desktop program under Xvfb on one
# end of a veth pair of their own: the program's network namespace, a profile
# in a scratch folder with that end as adapter 0000 and the registry
# monitor's watch list, the display, and the program started with its shell
# trace. The caller sets `here` (its folder) and `build` first, and may
# define desktop_test_cleanup for what it starts itself.
source "$here/../../tools/xvfb_session.sh"
source "$here/../support/veth_pair.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: the test makes network namespaces and a veth pair"
    exit 77
fi

scratch=$(mktemp -d)
program_pid=
desktop_test_stop() {
    [ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null || true
    if declare -F desktop_test_cleanup >/dev/null; then desktop_test_cleanup; fi
    ip netns del "$host_ns" 2>/dev/null || true
    ip netns del "$peer_ns" 2>/dev/null || true
    xvfb_stop
    rm -rf "$scratch"
}
trap desktop_test_stop EXIT

fail() {
    echo "FAIL: $*"
    echo "--- program's trace"
    cat "$scratch/trace.log" 2>/dev/null || true
    exit 1
}

# Makes the pair, the profile and the display.
# Usage: desktop_test_begin LETTER HOST_IP PEER_IP
desktop_test_begin() {
    name_veth_pair "$1"
    host_ip=$2
    peer_ip=$3
    make_veth_pair "$host_ns" "$peer_ns" "$host_if" "$peer_if" "$host_ip" "$peer_ip"

    export NIVLOR_REGISTRY=$scratch/registry.db
    reg=$build/tools/nivlor-reg
    local settings='HKCU\Software\Orbanex\Nivlor\Settings' key
    mkdir -p "$scratch/work"
    $reg add "$settings" /v Location /d "$scratch/work" /f >/dev/null
    $reg add "$settings" /v PlayWarning /t REG_DWORD /d 0 /f >/dev/null
    $reg add 'HKLM\System\CurrentControlSet\Services\Class\Net\0000' /v InterfaceName \
        /d "$host_if" /f >/dev/null
    $reg add "$settings" /v AdapterName /d 0000 /f >/dev/null
    $reg import "$here/../../resources/registry/watch_list.reg" >/dev/null
    run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
    for key in "$run_key" 'HKLM\Software\Microsoft\Windows\CurrentVersion\RunServices'; do
        $reg add "$key" /f >/dev/null
    done
    xvfb_start
}

# True when the program's trace holds the line.
trace() { grep -qF -- "$1" "$scratch/trace.log"; }

# Starts the program in its namespace, directly, so that its process id is
# the program's own; waits for its window (sets `window`) and for capture.
start_desktop_program() {
    QT_LOGGING_RULES=nivlor.shell.debug=true ip netns exec "$host_ns" "$build/app/nivlor" \
        >"$scratch/trace.log" 2>&1 &
    program_pid=$!
    wait_for 'xdotool search --onlyvisible --name "^Nivlor\$"' 20 || fail "no window titled Nivlor"
    window=$(xdotool search --onlyvisible --name '^Nivlor$' | head -n 1)
    wait_for 'trace "log line: Allocated 99072 bytes for buffer"' 20 || fail "capture did not start"
}

# Ends the program as the desktop session would; it must end with status 0.
stop_desktop_program() {
    kill -TERM "$program_pid"
    local status=0
    wait "$program_pid" || status=$?
    program_pid=
    [ "$status" -eq 0 ] || fail "the program ended with $status"
    echo "closed with status 0"
}

# Opens the File menu's item picked by KEY (Return for the first) and waits
# for the window TITLE it opens; sets `dialog` to it, activated.
# Usage: open_from_file_menu KEY TITLE
open_from_file_menu() {
    # A slow program (a sanitizer build on a loaded machine) may not have its
    # menu up when the key comes; the menu is opened again, waiting longer.
    local pause opened=
    for pause in 0.4 1.5 3; do
        xdotool windowactivate --sync "$window" 2>/dev/null || true
        xdotool key --window "$window" alt+f
        sleep "$pause"
        xdotool key "$1"
        if wait_for "xdotool search --onlyvisible --name '^$2\$'" 10; then
            opened=yes
            break
        fi
        xdotool key Escape
    done
    [ -n "$opened" ] || fail "the $2 window did not open"
    dialog=$(xdotool search --onlyvisible --name "^$2\$" | head -n 1)
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
}
