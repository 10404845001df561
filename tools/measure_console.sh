#!/usr/bin/env bash
# Measures the idle console face's resident memory: `nivlor --console
# --interface` capturing live on one end of a veth pair between two network
# namespaces of this script's own, with nothing sent, VmRSS read after some
# idle seconds, the program's and its capture helper's (nivlor-capture)
# together. Prints each run and the median against 20 MiB; unless --no-check
# it exits 1 above that. Needs root.
# Usage: measure_console.sh [--no-check] [--ring KIB] [BUILD_DIR] [RUNS] [IDLE_SECONDS]
# --ring sets "Advanced" "CaptureBufferSize" in the scratch profile.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=true
ring_kib=
while [ $# -gt 0 ]; do
    case $1 in
        --check) check=true; shift ;;
        --no-check) check=false; shift ;;
        --ring) ring_kib=$2; shift 2 ;;
        *) break ;;
    esac
done
build=${1:-$top/build}
runs=${2:-5}
idle=${3:-5}
limit_kb=$((20 * 1024))
capture_ns=nivlor-measure-cap-$$
send_ns=nivlor-measure-send-$$
interface=nvmc0
scratch=$(mktemp -d)
program_pid=

finish() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    ip netns del "$capture_ns" 2>/dev/null || true
    ip netns del "$send_ns" 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT

# Without IPv6 the link sends nothing of its own.
ip netns add "$capture_ns"
ip netns add "$send_ns"
for ns in "$capture_ns" "$send_ns"; do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip -n "$capture_ns" link add "$interface" type veth peer name nvms0 netns "$send_ns"
ip -n "$capture_ns" link set "$interface" up
ip -n "$send_ns" link set nvms0 up

export NIVLOR_REGISTRY=$scratch/registry.db
mkdir -p "$scratch/work"
reg=$build/tools/nivlor-reg
"$reg" add 'HKCU\Software\Orbanex\Nivlor\Settings' /v Location /d "$scratch/work" /f >/dev/null
if [ -n "$ring_kib" ]; then
    "$reg" add 'HKCU\Software\Orbanex\Nivlor\Advanced' /v CaptureBufferSize /t REG_DWORD \
        /d "$ring_kib" /f >/dev/null
fi

rss=()
for run in $(seq "$runs"); do
    ip netns exec "$capture_ns" "$build/app/nivlor" --console --interface "$interface" \
        </dev/null >"$scratch/console.out" 2>&1 &
    program_pid=$!
    # Capturing once the device has said how much it allocated; at most 10 s.
    for n in $(seq 1000); do
        grep -q 'Allocated' "$scratch/console.out" && break
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.01
    done
    grep -q 'Allocated' "$scratch/console.out" || { echo "the console face did not start capturing:" >&2; cat "$scratch/console.out" >&2; exit 2; }
    sleep "$idle"
    program_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status")
    helper_kb=0
    for child_pid in $(cat /proc/"$program_pid"/task/*/children 2>/dev/null); do
        [ "$(cat "/proc/$child_pid/comm" 2>/dev/null)" = nivlor-capture ] || continue
        helper_kb=$((helper_kb + $(awk '/^VmRSS:/ {print $2}' "/proc/$child_pid/status")))
    done
    rss_kb=$((program_kb + helper_kb))
    echo "run $run: resident memory idle ${rss_kb} kB (program ${program_kb} kB, capture helper ${helper_kb} kB)"
    rss+=("$rss_kb")
    kill -TERM "$program_pid"
    wait "$program_pid" || true
    program_pid=
done
median_kb=$(printf '%s\n' "${rss[@]}" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}')
echo "capture buffer: ${ring_kib:-default} KiB"
echo "median: resident $median_kb kB (limit $limit_kb kB)"
if $check && [ "$median_kb" -gt "$limit_kb" ]; then
    echo "FAIL: resident memory $median_kb kB is above $limit_kb kB"
    exit 1
fi
