# Sourced by the fleet tests: three guarded computers and a collector, each
# a network namespace with its veth end on one bridge (in a namespace of its
# own). Each computer has a host name of its own (a UTS namespace) and a
# mount namespace with a /dev of its own, so that its /dev/log is its own
# syslog daemon's, and a /run without the machine's journal; the console
# program captures on its link. The caller sets `here` and `build`, may set
# `computer_setup` (a shell text run in each computer's new namespaces, with
# $1 the computer's number and $2 its folder) and defines fleet_cleanup for
# what it starts itself. KEEP=1 keeps the scratch folder.

if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: the test makes network, UTS and mount namespaces"
    exit 77
fi

examples=$here/../../packaging/fleet
scratch=$(mktemp -d)
chmod 755 "$scratch"
reg=$build/tools/nivlor-reg
subnet=10.207.$(($$ % 200)).
collector_ip=${subnet}254
bridge_ns=nvf-b$$
collector_ns=nvf-c$$
computers=(1 2 3)
declare -A holder nivlor_pid

fleet_stop() {
    local pid n
    if declare -F fleet_cleanup >/dev/null; then fleet_cleanup; fi
    for pid in "${nivlor_pid[@]}" "${holder[@]}" ${collector_pid:-}; do
        kill -9 "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    for n in "${computers[@]}"; do ip netns del "nvf-$n-$$" 2>/dev/null || true; done
    ip netns del "$collector_ns" 2>/dev/null || true
    ip netns del "$bridge_ns" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap fleet_stop EXIT

# The caller's logs of each computer and of the collector, named by
# fleet_logs (FOLDER-relative paths), are shown on failure.
fail() {
    local n log
    echo "FAIL: $*"
    for n in "${computers[@]}"; do
        for log in err.txt ${fleet_logs:-}; do
            echo "--- pc$n: $log"
            tail -n 15 "$scratch/pc$n/$log" 2>/dev/null || true
        done
    done
    for log in ${fleet_logs:-}; do
        echo "--- collector: $log"
        tail -n 15 "$scratch/collector/$log" 2>/dev/null || true
    done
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

# The collector's rsyslog, with the shipped configuration writing
# attacks.json into its folder; the caller kills $collector_pid at its end.
collector_pid=
start_collector() {
    if [ ! -e "$scratch/collector/rsyslog.conf" ]; then
        mkdir -p "$scratch/collector/work"
        sed "s|/var/log/nivlor/|$scratch/collector/|" "$examples/rsyslog-collector.conf" \
            >"$scratch/collector/nivlor-collector.conf"
        cat >"$scratch/collector/rsyslog.conf" <<CONF
global(workDirectory="$scratch/collector/work")
include(file="$scratch/collector/nivlor-collector.conf")
CONF
    fi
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

# Runs a command in computer N's namespaces. Started in the background
# without the function (nsenter -t "${holder[N]}" -u -m -n ...), $! is the
# command's own process.
in_pc() { nsenter -t "${holder[$1]}" -u -m -n "${@:2}"; }

join_bridge() { # NS IF IP
    ip netns add "$1"
    ip link add "$2" netns "$1" type veth peer name "${2}b" netns "$bridge_ns"
    ip -n "$bridge_ns" link set "${2}b" master br0 up
    ip -n "$1" addr add "$3/24" dev "$2"
    ip -n "$1" link set lo up
    ip -n "$1" link set "$2" up
}

# The bridge, the collector's namespace and each computer's namespaces, held
# by a sleeping process the others join.
make_fleet() {
    local n d
    ip netns add "$bridge_ns"
    ip -n "$bridge_ns" link add br0 type bridge stp_state 0
    ip -n "$bridge_ns" link set br0 up
    mkdir -p "$scratch/collector"
    join_bridge "$collector_ns" "nvc$$" "$collector_ip"
    for n in "${computers[@]}"; do
        d=$scratch/pc$n
        mkdir -p "$d/dev" "$d/run" "$d/nivlor"
        join_bridge "nvf-$n-$$" "nvf$n$$" "$subnet$n"
        ip netns exec "nvf-$n-$$" unshare -u -m --propagation private bash -c '
            set -e
            hostname "pc$1"
            mount -t tmpfs -o mode=755 nivlor-dev "$2/dev"
            for node in null zero full random urandom tty; do
                touch "$2/dev/$node"
                mount --bind "/dev/$node" "$2/dev/$node"
            done
            mkdir "$2/dev/shm" && mount -t tmpfs -o mode=1777 nivlor-shm "$2/dev/shm"
            mount --rbind "$2/dev" /dev
            mount -t tmpfs -o mode=755 nivlor-run /run
            '"${computer_setup:-}"'
            touch "$2/ready"
            exec sleep 300' _ "$n" "$d" &
        holder[$n]=$!
        wait_for "[ -e $d/ready ]" 10 || fail "pc$n's namespaces were not made"
    done
}

# The console program on each computer's link, with a profile of its own.
start_programs() {
    local n d
    for n in "${computers[@]}"; do
        d=$scratch/pc$n
        export NIVLOR_REGISTRY=$d/registry.db
        $reg add 'HKCU\Software\Orbanex\Nivlor\Settings' /v Location /d "$d/nivlor" /f >/dev/null
        $reg add 'HKCU\Software\Orbanex\Nivlor\Settings' /v PlayWarning /t REG_DWORD /d 0 /f >/dev/null
        $reg add 'HKCU\Software\Orbanex\Nivlor\Advanced' /v LookupTimeout /t REG_DWORD /d 200 /f >/dev/null
        nsenter -t "${holder[$n]}" -u -m -n env -u NIVLOR_SYSLOG_SOCKET "$build/app/nivlor" \
            --console --json --interface "nvf$n$$" </dev/null >"$d/out.json" 2>"$d/err.txt" &
        nivlor_pid[$n]=$!
        unset NIVLOR_REGISTRY
    done
    for n in "${computers[@]}"; do
        wait_for "grep -qF 'Allocated 99072 bytes for buffer' $scratch/pc$n/err.txt" 20 ||
            fail "pc$n's program did not start capturing"
    done
    sleep 0.3
}

# A round of attacks on every computer from the collector's side: a scan of
# three closed ports, answered by the computer's resets, and a Back Orifice
# ping; four reports each.
attack_all() { # ROUND
    local n port
    for n in "${computers[@]}"; do
        for port in 7001 7002 7003; do
            ip netns exec "$collector_ns" python3 -c 'import socket, sys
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

reports() { wc -l <"$scratch/pc$1/out.json"; }
# Waits until each computer's program has written COUNT reports.
wait_for_reports() {
    local n
    for n in "${computers[@]}"; do
        wait_for "[ \$(reports $n) -ge $1 ]" 15 || fail "pc$n wrote $(reports $n) reports, not $1"
    done
}

# Waits, bounded, until the collected reports that the command COLLECTED
# prints as JSON lines hold every report of the computers' --json outputs
# (check_collected.py); fails with MESSAGE when they do not in time.
wait_collected() { # COLLECTED MESSAGE
    local deadline=$((SECONDS + 20)) status
    while :; do
        status=0
        eval "$1" >"$scratch/collected.json" 2>/dev/null || true
        python3 "$here/check_collected.py" "$scratch" "$scratch/collected.json" "${computers[@]}" \
            >"$scratch/check.txt" || status=$?
        [ "$status" -eq 0 ] && { cat "$scratch/check.txt"; return 0; }
        [ "$status" -eq 1 ] && [ "$SECONDS" -lt "$deadline" ] || break
        sleep 0.3
    done
    cat "$scratch/check.txt"
    fail "$2"
}
