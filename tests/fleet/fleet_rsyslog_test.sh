#!/usr/bin/env bash
# A fleet gathered by rsyslog (fleet_namespaces.sh: three computers and a
# collector in namespaces on one bridge). Each computer's /dev/log is its own
# rsyslog's, started here with the shipped example configuration (two over
# TCP, one over RELP); the collector's rsyslog, with the shipped collector
# configuration, writes a JSON object per report. Port scans and Back Orifice
# pings are sent to each computer: every report each computer's --json output
# shows arrives, with its host and the same fields, once each after dropping
# repeats by report id. Then the collector is stopped, attacks are sent, it
# is started again: every report of the outage arrives. Exit 77 (skipped)
# without root or rsyslog.
# Usage: fleet_rsyslog_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v rsyslogd >/dev/null || ! ls /usr/lib/*/rsyslog/omrelp.so >/dev/null 2>&1; then
    echo "needs rsyslog and rsyslog-relp (tools/deps.sh)"
    exit 77
fi
source "$here/fleet_namespaces.sh"

declare -A rsyslog_pid
fleet_logs=rsyslogd.out
fleet_cleanup() {
    local pid
    for pid in "${rsyslog_pid[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
}
make_fleet

start_collector

# Each computer's rsyslog: the example with the collector's address, /dev/log
# read with the full parsers as the example asks, and a copy of everything
# in syslog.txt for a failure's report.
for n in "${computers[@]}"; do
    d=$scratch/pc$n
    mkdir -p "$d/work"
    example=rsyslog-computer-tcp.conf
    [ "$n" -eq 3 ] && example=rsyslog-computer-relp.conf
    sed "s/collector\.example/$collector_ip/" "$examples/$example" >"$d/nivlor-fleet.conf"
    cat >"$d/rsyslog.conf" <<CONF
global(workDirectory="$d/work")
module(load="imuxsock" SysSock.UseSpecialParser="off" SysSock.RateLimit.Interval="0")
include(file="$d/nivlor-fleet.conf")
*.* action(type="omfile" file="$d/syslog.txt" template="RSYSLOG_SyslogProtocol23Format")
CONF
    nsenter -t "${holder[$n]}" -u -m -n rsyslogd -n -f "$d/rsyslog.conf" -i "$d/rsyslogd.pid" \
        >>"$d/rsyslogd.out" 2>&1 &
    rsyslog_pid[$n]=$!
    wait_for "in_pc $n test -S /dev/log" 10 || fail "pc$n's rsyslog made no /dev/log"
done
start_programs

collected="cat $scratch/collector/attacks.json"
attack_all 1
wait_for_reports 4
wait_collected "$collected" "the reports did not all reach the collector"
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
wait_collected "$collected" "reports of the outage were lost"
echo "outage: every report sent while the collector was down arrived after it came back"
echo "1 passed, 0 failed"
