#!/usr/bin/env bash
# The real desktop program under Xvfb: a port scan replayed onto the adapter
# it watches is reported port by port; a safe port then added in the Options
# sheet, with the keyboard as a user would, is stored, taken up by the
# running monitor, and a scan replayed afterwards is reported on the other
# port only. Exit 77 (skipped) without root.
# Usage: safe_port_e2e_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_in_namespace.sh"

safe_port=7001
other_port=7002
desktop_test_begin s 10.204.0.1 10.204.0.2
# The sheet opens on the Monitor page.
$reg add 'HKCU\Software\Orbanex\Nivlor\Settings' /v LastActivePage /t REG_DWORD /d 1 /f >/dev/null

# A scan of both ports from the peer, as a capture file replayed onto its
# end of the pair; each replay scans from source ports of its own.
mac() { ip -n "$1" -o link show "$2" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p'; }
peer_mac=$(mac "$peer_ns" "$peer_if")
host_mac=$(mac "$host_ns" "$host_if")
replay_scan() { # FIRST_SOURCE_PORT
    python3 "$here/write_syn_scan.py" "$scratch/scan-$1.pcap" "$peer_mac" "$host_mac" \
        "$peer_ip" "$host_ip" "$1" "$safe_port" "$other_port"
    ip netns exec "$peer_ns" tcpreplay -q -i "$peer_if" "$scratch/scan-$1.pcap" >/dev/null
}
reported() { trace "log line: Ports: $1->$2"; }

start_desktop_program

replay_scan 41000
wait_for "reported 41001 $other_port" 20 || fail "the first scan of port $other_port was not reported"
reported 41000 "$safe_port" || fail "the first scan of port $safe_port was not reported"
trace 'log line: Type of attack: Possible TCP port scanning' || fail "no port scan line"
echo "before: both ports reported"

# File, Options: Tab to the list's New button, the port typed into the new
# row, Enter to take it, Tab out of the list and Enter for OK.
open_from_file_menu o Options
for key in Tab Tab space; do
    xdotool key "$key"
    sleep 0.2
done
xdotool type --delay 40 "$safe_port"
for key in Return Tab Return; do
    sleep 0.2
    xdotool key "$key"
done
wait_for '! xdotool search --onlyvisible --name "^Options\$"' 10 || fail "the Options sheet stayed open"
$reg query 'HKCU\Software\Orbanex\Nivlor\Safeports' /v port1 | grep -q "REG_SZ *$safe_port\$" ||
    fail "the sheet did not store port $safe_port"
echo "port $safe_port stored as a safe port by the Options sheet"

replay_scan 42000
wait_for "reported 42001 $other_port" 20 || fail "the second scan of port $other_port was not reported"
! reported 42000 "$safe_port" || fail "the safe port $safe_port was still reported"
echo "after: port $other_port reported, the safe port $safe_port not"

stop_desktop_program
echo "1 passed, 0 failed"
