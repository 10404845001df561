#!/usr/bin/env bash
# A fleet gathered by rsyslog: three guarded computers and a collector, each
# a network namespace on one bridge. Each computer has a host name of its
# own (a UTS namespace), a /dev of its own (a mount namespace) whose /dev/log
# is its own rsyslog's, started here with the shipped example configuration
# (two over TCP, one over RELP), and the console program capturing on its
# link. Port scans and Back Orifice pings are sent to each from the
# collector's side. The collector's rsyslog, with the shipped collector
# configuration, writes a JSON object per report: every report each
# computer's --json output shows arrives, with its host and the same fields,
# and once each after dropping repeats by report id. Then the collector is
# stopped, attacks are sent, it is started again: every report of the
# outage arrives. Exit 77 (skipped) without root or rsyslog.
# Usage: fleet_rsyslog_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
examples=$here/../../packaging/fleet

if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: the test makes network, UTS and mount namespaces"
    exit 77
fi
if ! command -v rsyslogd >/dev/null || ! ls /usr/lib/*/rsyslog/omrelp.so >/dev/null 2>&1; then
    echo "needs rsyslog and rsyslog-relp (tools/deps.sh)"
    exit 77
fi

scratch=$(mktemp -d)
chmod 755 "$scratch"
reg=$build/tools/nivlor-reg
subnet=10.207.$(($$ % 200)).
collector_ip=${subnet}254
bridge_ns=nvf-b$$
collector_ns=nvf-c$$
computers=(1 2 3)
declare -A holder nivlor_pid rsyslog_pid
collector_pid=

stop_all() {
    local pid
    for pid in "${nivlor_pid[@]}" "${rsyslog_pid[@]}" "${holder[@]}" $collector_pid; do
        kill -9 "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    for n in "${computers[@]}"; do ip netns del "nvf-$n-$$" 2>/dev/null || true; done
    ip netns del "$collector_ns" 2>/dev/null || true
    ip netns del "$bridge_ns" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap stop_all EXIT

fail() {
    echo "FAIL: $*"
    for n in "${computers[@]}"; do
        echo "--- pc$n: program's error output, rsyslog's own log"
        tail -n 20 "$scratch/pc$n/err.txt" 2>/dev/null || true
        tail -n 20 "$scratch/pc$n/rsyslogd.out" 2>/dev/null || true
    done
    echo "--- collector (scratch $scratch)"
    [ "${KEEP:-}" != wait ] || sleep 120
    tail -n 20 "$scratch/collector/rsyslogd.out" 2>/dev/null || true
    exit 1
}

# Polls COMMAND every 0.1 s for at most SECONDS.
wait_for() {
    local deadline=$((SECONDS + $2))
    until eval "$1"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# The bridge in a namespace of its own, each node's veth joined to it.
ip netns add "$bridge_ns"
ip -n "$bridge_ns" link add br0 type bridge stp_state 0
ip -n "$bridge_ns" link set br0 up
join_bridge() { # NS IF IP
    ip netns add "$1"
    ip link add "$2" netns "$1" type veth peer name "${2}b" netns "$bridge_ns"
    ip -n "$bridge_ns" link set "${2}b" master br0 up
    ip -n "$1" addr add "$3/24" dev "$2"
    ip -n "$1" link set lo up
    ip -n "$1" link set "$2" up
}
join_bridge "$collector_ns" "nvc$$" "$collector_ip"

# The collector's rsyslog, with the shipped configuration writing into its folder.
mkdir -p "$scratch/collector/work"
sed "s|/var/log/nivlor/|$scratch/collector/|" "$examples/rsyslog-collector.conf" \
    >"$scratch/collector/nivlor-collector.conf"
cat >"$scratch/collector/rsyslog.conf" <<CONF
global(workDirectory="$scratch/collector/work")
include(file="$scratch/collector/nivlor-collector.conf")
CONF
start_collector() {
    ip netns exec "$collector_ns" rsyslogd -n -f "$scratch/collector/rsyslog.conf" \
        -i "$scratch/collector/rsyslogd.pid" >>"$scratch/collector/rsyslogd.out" 2>&1 &
    collector_pid=$!
    wait_for "ip netns exec $collector_ns ss -ltn | grep -q ':10514 ' &&
              ip netns exec $collector_ns ss -ltn | grep -q ':2514 '" 10 ||
        fail "the collector's rsyslog did not listen"
}
stop_collector() {
    kill -TERM "$collector_pid"
    wait "$collector_pid" || true
    collector_pid=
}
start_collector

# Runs a command in computer N's namespaces; started in the background
# without the function, so that $! is the command's own process.
in_pc() { nsenter -t "${holder[$1]}" -u -m -n "${@:2}"; }
start_rsyslog() { # N
    local d=$scratch/pc$1
    nsenter -t "${holder[$1]}" -u -m -n rsyslogd -n -f "$d/rsyslog.conf" -i "$d/rsyslogd.pid" \
        >>"$d/rsyslogd.out" 2>&1 &
    rsyslog_pid[$1]=$!
    wait_for "in_pc $1 test -S /dev/log" 10 || fail "pc$1's rsyslog made no /dev/log"
}
# Each computer: its namespaces, held by a sleeping process the others join;
# its rsyslog on its own /dev/log; the console program on its link.
for n in "${computers[@]}"; do
    d=$scratch/pc$n
    ns=nvf-$n-$$
    if=nvf$n$$
    mkdir -p "$d/work" "$d/dev" "$d/nivlor"
    join_bridge "$ns" "$if" "$subnet$n"
    ip netns exec "$ns" unshare -u -m --propagation private bash -c '
        set -e
        hostname "pc$1"
        mount -t tmpfs -o mode=755 nivlor-dev "$2/dev"
        for node in null zero full random urandom tty; do
            touch "$2/dev/$node"
            mount --bind "/dev/$node" "$2/dev/$node"
        done
        mkdir "$2/dev/shm" && mount -t tmpfs -o mode=1777 nivlor-shm "$2/dev/shm"
        mount --rbind "$2/dev" /dev
        # No journal here: the program writes to /dev/log.
        if [ -d /run/systemd/journal ]; then mount -t tmpfs nivlor-run /run/systemd/journal; fi
        touch "$2/ready"
        exec sleep 300' _ "$n" "$d" &
    holder[$n]=$!
    wait_for "[ -e $d/ready ]" 10 || fail "pc$n's namespaces were not made"

    example=rsyslog-computer-tcp.conf
    [ "$n" -eq 3 ] && example=rsyslog-computer-relp.conf
    sed "s/collector\.example/$collector_ip/" "$examples/$example" >"$d/nivlor-fleet.conf"
    cat >"$d/rsyslog.conf" <<CONF
global(workDirectory="$d/work")
module(load="imuxsock" SysSock.UseSpecialParser="off" SysSock.RateLimit.Interval="0")
include(file="$d/nivlor-fleet.conf")
*.* action(type="omfile" file="$d/syslog.txt" template="RSYSLOG_SyslogProtocol23Format")
CONF
    start_rsyslog "$n"

    export NIVLOR_REGISTRY=$d/registry.db
    $reg add 'HKCU\Software\Orbanex\Nivlor\Settings' /v Location /d "$d/nivlor" /f >/dev/null
    $reg add 'HKCU\Software\Orbanex\Nivlor\Settings' /v PlayWarning /t REG_DWORD /d 0 /f >/dev/null
    $reg add 'HKCU\Software\Orbanex\Nivlor\Advanced' /v LookupTimeout /t REG_DWORD /d 200 /f >/dev/null
    nsenter -t "${holder[$n]}" -u -m -n env -u NIVLOR_SYSLOG_SOCKET "$build/app/nivlor" --console --json --interface "$if" \
        </dev/null >"$d/out.json" 2>"$d/err.txt" &
    nivlor_pid[$n]=$!
    unset NIVLOR_REGISTRY
done
for n in "${computers[@]}"; do
    wait_for "grep -qF 'Allocated 99072 bytes for buffer' $scratch/pc$n/err.txt" 20 ||
        fail "pc$n's program did not start capturing"
done
sleep 0.3

# A round of attacks on every computer from the collector's side: a scan of
# closed ports, answered by the computer's RSTs, and Back Orifice pings.
attack_all() { # ROUND
    local n port
    for n in "${computers[@]}"; do
        for port in 7001 7002 7003; do
            ip netns exec "$collector_ns" python3 -c 'import socket,sys
s = socket.socket()
s.settimeout(2)
try:
    s.connect((sys.argv[1], int(sys.argv[2])))
except OSError:
    pass' "$subnet$n" "$port"
        done
        ip netns exec "$collector_ns" python3 "$here/../gui/send_bo_ping.py" "$subnet$n" "$((4000 + $1))"
    done
}
reports() { cat "$scratch/pc$1/out.json" | wc -l; }
# Waits until each computer's program has written COUNT reports.
wait_for_reports() {
    local n
    for n in "${computers[@]}"; do
        wait_for "[ \$(reports $n) -ge $1 ]" 15 || fail "pc$n wrote $(reports $n) reports, not $1"
    done
}

# Every report of the --json outputs is in the collector's file, from its
# computer, with the same fields, once after dropping repeats.
check_collected() {
    python3 - "$scratch" "${computers[@]}" <<'PY'
import json, sys
scratch, names = sys.argv[1], sys.argv[2:]
sent = {}
for n in names:
    for line in open(f"{scratch}/pc{n}/out.json"):
        report = json.loads(line)
        sent[report["report_id"]] = (f"pc{n}", report)
got = {}
try:
    lines = open(f"{scratch}/collector/attacks.json").read().splitlines()
except FileNotFoundError:
    lines = []
for line in lines:
    report = json.loads(line)
    got.setdefault(report["report_id"], []).append(report)
missing = [i for i in sent if i not in got]
if missing:
    print(f"{len(missing)} of {len(sent)} reports not collected yet")
    sys.exit(1)
for report_id, copies in got.items():
    if report_id not in sent:
        print(f"a report no computer wrote: {copies[0]}")
        sys.exit(2)
    host, report = sent[report_id]
    for copy in copies:
        fields = {k: v for k, v in copy.items() if k not in ("host", "received", "message_id", "message")}
        if copy["host"] != host or fields != report or copy["message_id"] != report["attack_type"]:
            print(f"collected {copy}\n from {host} as {report}")
            sys.exit(2)
repeats = sum(len(c) - 1 for c in got.values())
print(f"{len(sent)} reports of {len(names)} computers collected, each once by report id"
      f" ({repeats} repeats dropped)")
PY
}
# Waits, bounded, for the collector to hold every report.
wait_collected() {
    local deadline=$((SECONDS + 20)) status
    while :; do
        status=0
        check_collected >"$scratch/check.txt" || status=$?
        [ "$status" -eq 0 ] && { cat "$scratch/check.txt"; return 0; }
        [ "$status" -eq 1 ] && [ "$SECONDS" -lt "$deadline" ] || break
        sleep 0.2
    done
    cat "$scratch/check.txt"
    fail "$1"
}

attack_all 1
wait_for_reports 4
wait_collected "the reports did not all reach the collector"
for n in "${computers[@]}"; do
    grep -q "\"host\":\"pc$n\"" "$scratch/collector/attacks.json" || fail "no report names pc$n"
done
echo "collected: every report of the three computers, with its host"

# The outage: attacks while the collector is down, all delivered after.
stop_collector
before=$(wc -l <"$scratch/collector/attacks.json")
attack_all 2
wait_for_reports 8
sleep 1
attack_all 3
wait_for_reports 12
[ "$(wc -l <"$scratch/collector/attacks.json")" -eq "$before" ] ||
    fail "the collector wrote while stopped"
start_collector
wait_collected "reports of the outage were lost"
echo "outage: every report sent while the collector was down arrived after it came back"
echo "1 passed, 0 failed"
