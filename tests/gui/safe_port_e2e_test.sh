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
source "$here/../../tools/xvfb_session.sh"
source "$here/../support/veth_pair.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: the test makes network namespaces and a veth pair"
    exit 77
fi

tag=$$
host_ns=nivlor-sh$tag
peer_ns=nivlor-sp$tag
host_if=nvsh$tag
peer_if=nvsp$tag
host_ip=10.204.0.1
peer_ip=10.204.0.2
safe_port=7001
other_port=7002
scratch=$(mktemp -d)
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null || true
    ip netns del "$host_ns" 2>/dev/null || true
    ip netns del "$peer_ns" 2>/dev/null || true
    xvfb_stop
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- program's trace"
    cat "$scratch/trace.log" 2>/dev/null || true
    exit 1
}

make_veth_pair "$host_ns" "$peer_ns" "$host_if" "$peer_if" "$host_ip" "$peer_ip"

export NIVLOR_REGISTRY=$scratch/registry.db
reg=$build/tools/nivlor-reg
settings='HKCU\Software\Orbanex\Nivlor\Settings'
mkdir -p "$scratch/work"
$reg add "$settings" /v Location /d "$scratch/work" /f >/dev/null
$reg add "$settings" /v PlayWarning /t REG_DWORD /d 0 /f >/dev/null
# The sheet opens on the Monitor page.
$reg add "$settings" /v LastActivePage /t REG_DWORD /d 1 /f >/dev/null
$reg add 'HKLM\System\CurrentControlSet\Services\Class\Net\0000' /v InterfaceName /d "$host_if" /f >/dev/null
$reg add "$settings" /v AdapterName /d 0000 /f >/dev/null
$reg import "$here/../../resources/registry/watch_list.reg" >/dev/null
for key in Run RunServices; do
    $reg add "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\$key" /f >/dev/null
done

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
reported() { grep -qF -- "log line: Ports: $1->$2" "$scratch/trace.log"; }

xvfb_start
QT_LOGGING_RULES=nivlor.shell.debug=true ip netns exec "$host_ns" "$build/app/nivlor" \
    >"$scratch/trace.log" 2>&1 &
program_pid=$!
wait_for 'xdotool search --onlyvisible --name "^Nivlor\$"' 20 || fail "no window titled Nivlor"
window=$(xdotool search --onlyvisible --name '^Nivlor$' | head -n 1)
wait_for 'grep -qF "log line: Allocated 99072 bytes for buffer" "$scratch/trace.log"' 20 ||
    fail "capture did not start"

replay_scan 41000
wait_for "reported 41001 $other_port" 20 || fail "the first scan of port $other_port was not reported"
reported 41000 "$safe_port" || fail "the first scan of port $safe_port was not reported"
grep -qF 'log line: Type of attack: Possible TCP port scanning' "$scratch/trace.log" ||
    fail "no port scan line"
echo "before: both ports reported"

# File, Options: Tab to the list's New button, the port typed into the new
# row, Enter to take it, Tab out of the list and Enter for OK.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --window "$window" alt+f
sleep 0.4
xdotool key o
wait_for 'xdotool search --onlyvisible --name "^Options\$"' 10 || fail "the Options sheet did not open"
sheet=$(xdotool search --onlyvisible --name '^Options$' | head -n 1)
xdotool windowactivate --sync "$sheet" 2>/dev/null || true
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

kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "1 passed, 0 failed"
