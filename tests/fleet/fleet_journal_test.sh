#!/usr/bin/env bash
# A fleet of computers where journald runs (fleet_namespaces.sh: three
# computers and a collector in namespaces on one bridge), gathered two ways
# at once. Each computer runs a journald of its own, with a machine id of its
# own, which the console program writes to; systemd-journal-upload with the
# shipped journal-upload.conf, started again when it ends as its unit's
# Restart=on-failure does; and an rsyslog with the shipped
# rsyslog-computer-journal.conf (imjournal). The collector runs
# systemd-journal-remote with the shipped journal-remote.conf and an rsyslog
# with the shipped collector configuration. Every report each computer's
# --json output shows is in the collector's journal and in its JSON file,
# with its host and the same fields, once each after dropping repeats by
# report id; and every report sent while both are stopped arrives once they
# run again. Exit 77 (skipped) without root, systemd-journal-remote or
# rsyslog.
# Usage: fleet_journal_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
systemd=/lib/systemd
for program in systemd-journald systemd-journal-upload systemd-journal-remote; do
    if [ ! -x "$systemd/$program" ]; then
        echo "needs $program (tools/deps.sh)"
        exit 77
    fi
done
if ! command -v rsyslogd >/dev/null; then
    echo "needs rsyslog (tools/deps.sh)"
    exit 77
fi

# Each computer's own machine id (the collector keeps a journal per
# computer) and its journal-upload.conf: the example with the collector's
# address.
# journald finds its cgroup under /sys/fs/cgroup, which the network
# namespace's own /sys lacks: it is mounted again, as the machine has it.
cgroup_fs=$(stat -f -c %T /sys/fs/cgroup)
computer_setup='
            if [ '"$cgroup_fs"' = cgroup2fs ]; then
                mount -t cgroup2 nivlor-cgroup /sys/fs/cgroup
            else
                mount -t tmpfs -o mode=755 nivlor-cgroup /sys/fs/cgroup
                mkdir /sys/fs/cgroup/systemd /sys/fs/cgroup/unified
                mount -t cgroup -o none,name=systemd nivlor-cgroup /sys/fs/cgroup/systemd
                mount -t cgroup2 nivlor-cgroup /sys/fs/cgroup/unified
            fi
            od -An -tx1 -N16 /dev/urandom | tr -d " \n" >"$2/machine-id"
            mount --bind "$2/machine-id" /etc/machine-id
            mount --bind "$2/journal-upload.conf" /etc/systemd/journal-upload.conf'
source "$here/fleet_namespaces.sh"

declare -A journald_pid upload_pid rsyslog_pid
remote_pid=
fleet_logs="journal.out rsyslogd.out"
fleet_cleanup() {
    local pid
    for pid in "${rsyslog_pid[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    # Each uploader runs in a session of its own, its restarts included.
    for pid in "${upload_pid[@]}"; do kill -9 -- "-$pid" 2>/dev/null || true; done
    for pid in "${journald_pid[@]}" $remote_pid; do kill -9 "$pid" 2>/dev/null || true; done
}
for n in "${computers[@]}"; do
    mkdir -p "$scratch/pc$n"
    sed "s/collector\.example/$collector_ip/" "$examples/journal-upload.conf" \
        >"$scratch/pc$n/journal-upload.conf"
done
make_fleet

remote=$scratch/collector/remote
mkdir -p "$remote"
start_remote() {
    ip netns exec "$collector_ns" unshare -m --propagation private bash -c '
        mount --bind "$1" /etc/systemd/journal-remote.conf
        exec "$2/systemd-journal-remote" --listen-http=19532 --output="$3/"' \
        _ "$examples/journal-remote.conf" "$systemd" "$remote" >>"$scratch/collector/journal.out" 2>&1 &
    remote_pid=$!
    wait_for "ip netns exec $collector_ns ss -ltn | grep -q ':19532 '" 10 ||
        fail "systemd-journal-remote did not listen"
}
stop_remote() {
    kill -TERM "$remote_pid"
    wait "$remote_pid" || true
    remote_pid=
}
start_remote
start_collector

for n in "${computers[@]}"; do
    d=$scratch/pc$n
    nsenter -t "${holder[$n]}" -u -m -n "$systemd/systemd-journald" >>"$d/journal.out" 2>&1 &
    journald_pid[$n]=$!
    wait_for "in_pc $n test -S /run/systemd/journal/socket" 10 || fail "pc$n's journald made no socket"
    # At most 120 starts, one a second at most.
    setsid nsenter -t "${holder[$n]}" -u -m -n bash -c '
        for attempt in $(seq 120); do
            "$1/systemd-journal-upload" --save-state="$2/upload.state" || true
            sleep 1
        done' _ "$systemd" "$d" >>"$d/journal.out" 2>&1 &
    upload_pid[$n]=$!
    # rsyslog reading the journal, from its start on.
    mkdir -p "$d/work"
    sed "s/collector\.example/$collector_ip/" "$examples/rsyslog-computer-journal.conf" \
        >"$d/nivlor-fleet.conf"
    cat >"$d/rsyslog.conf" <<CONF
global(workDirectory="$d/work")
include(file="$d/nivlor-fleet.conf")
CONF
    nsenter -t "${holder[$n]}" -u -m -n rsyslogd -n -f "$d/rsyslog.conf" -i "$d/rsyslogd.pid" \
        >>"$d/rsyslogd.out" 2>&1 &
    rsyslog_pid[$n]=$!
done
sleep 1
start_programs

journal="journalctl -D $remote -o json SYSLOG_IDENTIFIER=nivlor"
json="cat $scratch/collector/attacks.json"
attack_all 1
wait_for_reports 4
wait_collected "$journal" "the reports did not all reach the collector's journal"
wait_collected "$json" "the reports did not all reach the collector's rsyslog"
for n in "${computers[@]}"; do
    # SplitMode=host: a journal file per computer, named by its address.
    [ -f "$remote/remote-$subnet$n.journal" ] || fail "no journal file of pc$n: $(ls "$remote")"
done
echo "collected: every report of the three computers, in a journal of each and by rsyslog"

stop_remote
stop_collector
attack_all 2
wait_for_reports 8
sleep 1
attack_all 3
wait_for_reports 12
start_remote
start_collector
wait_collected "$journal" "reports of the outage were lost on the way to the journal"
wait_collected "$json" "reports of the outage were lost on the way to rsyslog"
echo "outage: every report sent while the collector was down arrived after it came back"
echo "1 passed, 0 failed"
