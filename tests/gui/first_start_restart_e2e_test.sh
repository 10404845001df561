#!/usr/bin/env bash
# The real desktop program under Xvfb at its first start, no adapter chosen
# yet: Cancel in the Options sheet leaves the binding error and then the line
# that says what to do in the Network tab and the status bar; the adapter
# then chosen in the Options sheet, and Yes to the question that follows,
# restarts the monitoring on it without restarting the program, and a port
# scan from a network namespace of the test's own is reported.
# Exit 77 (skipped) without root.
# Usage: first_start_restart_e2e_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_in_namespace.sh"

desktop_test_begin r 10.206.0.1 10.206.0.2
# A first start: no adapter chosen. The sheet opens on the Monitor page.
$reg delete 'HKCU\Software\Orbanex\Nivlor\Settings' /v AdapterName /f >/dev/null
$reg add 'HKCU\Software\Orbanex\Nivlor\Settings' /v LastActivePage /t REG_DWORD /d 1 /f >/dev/null

activate_named() { # TITLE: the newest mapped window of that name, activated
    local found
    found=$(xdotool search --onlyvisible --name "^$1\$" | tail -n 1)
    [ -n "$found" ] && xdotool windowactivate --sync "$found" 2>/dev/null || true
}

QT_LOGGING_RULES=nivlor.shell.debug=true ip netns exec "$host_ns" "$build/app/nivlor" \
    >"$scratch/trace.log" 2>&1 &
program_pid=$!
wait_for 'xdotool search --onlyvisible --name "^Options\$"' 20 || fail "no Options sheet at the first start"
activate_named Options
xdotool key Escape
wait_for 'trace "message box: Error binding adapter"' 20 || fail "no binding error after Cancel"
wait_for 'xdotool search --onlyvisible --name "^Error\$"' 10 || fail "the binding error is not on the screen"
activate_named Error
xdotool key Return
wait_for 'trace "log line: No adapter chosen: choose one in Options"' 10 ||
    fail "the Network tab does not say that no adapter is chosen"
trace "status bar: No adapter chosen: choose one in Options" || fail "the status bar does not say it"
window=$(xdotool search --onlyvisible --name '^Nivlor$' | head -n 1)
[ -n "$window" ] || fail "no main window"
grep -q 'log line: Allocated' "$scratch/trace.log" && fail "capture started without an adapter"
echo "Cancel at the first start: the binding error, then \"No adapter chosen: choose one in Options\""

# File, Options: Tab from the page's tab to the adapter list, the entry of
# the watched end of the pair picked by typing its key, 0000, Enter for OK.
open_from_file_menu o Options
xdotool key Tab
sleep 0.2
xdotool type --delay 60 0000
sleep 0.3
xdotool key Return
wait_for '! xdotool search --onlyvisible --name "^Options\$"' 10 || fail "the Options sheet stayed open"
$reg query 'HKCU\Software\Orbanex\Nivlor\Settings' /v AdapterName | grep -q 'REG_SZ *0000$' ||
    fail "the sheet did not store adapter 0000"
wait_for 'trace "message box: The adapter you chose is watched from the next start"' 10 ||
    fail "no question about restarting the monitoring"
wait_for '[ "$(xdotool search --onlyvisible --name "^Nivlor\$" | wc -l)" -gt 1 ]' 10 ||
    fail "the question is not on the screen"
xdotool search --onlyvisible --name '^Nivlor$' | grep -vx "$window" | tail -n 1 |
    xargs -r -I{} xdotool windowactivate --sync {} 2>/dev/null || true
xdotool key Return
wait_for 'trace "log line: Allocated 99072 bytes for buffer"' 20 || fail "Yes did not start the capture"
trace "monitor restarting" || fail "the monitoring was not restarted"
trace "status bar: Ready" || fail "the status bar still says that no adapter is chosen"
echo "Yes: the monitoring restarted on adapter 0000"

mac() { ip -n "$1" -o link show "$2" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p'; }
python3 "$here/write_syn_scan.py" "$scratch/scan.pcap" "$(mac "$peer_ns" "$peer_if")" \
    "$(mac "$host_ns" "$host_if")" "$peer_ip" "$host_ip" 43000 7101 7102
ip netns exec "$peer_ns" tcpreplay -q -i "$peer_if" "$scratch/scan.pcap" >/dev/null
wait_for 'trace "log line: Type of attack: Possible TCP port scanning"' 20 ||
    fail "the port scan was not reported after the restart"
kill -0 "$program_pid" || fail "the program is gone"
[ "$(grep -c 'log line: Nivlor v' "$scratch/trace.log")" -eq 2 ] ||
    fail "the start lines do not follow once in the log window"
echo "port scan reported by the same program, pid $program_pid"

stop_desktop_program
echo "1 passed, 0 failed"
