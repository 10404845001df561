#!/usr/bin/env bash
# Measures the desktop program against its floor (bench/qt_floor.cpp: a bare
# Qt window with a tray icon) under Xvfb with openbox and trayer, in
# alternating runs: how long from the start until the window is shown and the
# tray icon docked, and the resident memory (VmRSS) after some idle seconds,
# a capture helper (nivlor-capture) the program runs counted in: the sum of
# both VmRSS, and the two together with each physical page once
# (tools/resident_together.py; the libraries both map count one time).
# Prints each run, the medians and the ratios, and exits 1 when the median of
# the program and its helper together is above 40 MiB or its median start
# above twice the floor's (--no-check: it only prints).
# Usage: measure_desktop.sh [--no-check] [--ring KIB] [BUILD_DIR] [RUNS] [IDLE_SECONDS]
# --ring sets "Advanced" "CaptureBufferSize" in the program's scratch profile.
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
limit_kb=$((40 * 1024))
limit_ratio_percent=200
floor=$build/bench/nivlor_qt_floor
[ -x "$floor" ] || { echo "no floor program at $floor (build with NIVLOR_BENCH=ON)" >&2; exit 2; }
source "$top/tools/xvfb_session.sh"
trap scratch_stop EXIT
scratch_start "$build"
if [ -n "$ring_kib" ]; then
    "$build/tools/nivlor-reg" add 'HKCU\Software\Orbanex\Nivlor\Advanced' /v CaptureBufferSize \
        /t REG_DWORD /d "$ring_kib" /f >/dev/null
fi
xvfb_start
tray=$(tray_window)

# Runs program $2 (window title $3) once; sets shown_ms and rss_kb. $1 names
# the run in the output.
measure_once() {
    local label=$1 program=$2 title=$3 start n
    start=$(date +%s%N)
    "$program" >"$scratch/program.log" 2>&1 &
    program_pid=$!
    # Polled every few milliseconds, for at most 10 seconds.
    for n in $(seq 2000); do
        if xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 && tray_icon_docked "$tray"; then
            break
        fi
        sleep 0.002
    done
    shown_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    sleep "$idle"
    rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status")
    local child_pid helper_kb=0 pids=$program_pid
    for child_pid in $(cat /proc/"$program_pid"/task/*/children 2>/dev/null); do
        [ "$(cat "/proc/$child_pid/comm" 2>/dev/null)" = nivlor-capture ] || continue
        helper_kb=$((helper_kb + $(awk '/^VmRSS:/ {print $2}' "/proc/$child_pid/status")))
        pids="$pids $child_pid"
    done
    rss_kb=$((rss_kb + helper_kb))
    # shellcheck disable=SC2086
    together_kb=$("$top/tools/resident_together.py" $pids)
    echo "$label: window and tray icon shown after $shown_ms ms; resident memory idle ${rss_kb} kB" \
        "(capture helper ${helper_kb} kB; together, shared pages once, ${together_kb} kB)"
    kill -TERM "$program_pid"
    wait "$program_pid" || true
    program_pid=
    # The tray icon goes with the program; wait until the tray is empty again.
    for n in $(seq 200); do tray_icon_docked "$tray" || break; sleep 0.01; done
}

median() {
    printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'
}

floor_ms=() floor_kb=() program_ms=() program_kb=() program_together_kb=()
for run in $(seq "$runs"); do
    measure_once "run $run floor  " "$floor" 'Nivlor floor'
    floor_ms+=("$shown_ms") floor_kb+=("$rss_kb")
    measure_once "run $run program" "$build/app/nivlor" 'Nivlor'
    program_ms+=("$shown_ms") program_kb+=("$rss_kb") program_together_kb+=("$together_kb")
done
median_floor_ms=$(median "${floor_ms[@]}")
median_floor_kb=$(median "${floor_kb[@]}")
median_program_ms=$(median "${program_ms[@]}")
median_program_kb=$(median "${program_kb[@]}")
median_together_kb=$(median "${program_together_kb[@]}")
ratio_percent=$((median_program_ms * 100 / (median_floor_ms > 0 ? median_floor_ms : 1)))
echo "capture buffer: ${ring_kib:-default} KiB"
echo "median floor:   shown after $median_floor_ms ms, resident $median_floor_kb kB"
echo "median program: shown after $median_program_ms ms, resident $median_program_kb kB (limit $limit_kb kB)," \
    "together with shared pages once $median_together_kb kB"
echo "start ratio program/floor: $((ratio_percent / 100)).$(printf '%02d' $((ratio_percent % 100))) (limit 2.00);" \
    "memory above the floor: $((median_program_kb - median_floor_kb)) kB"
if $check; then
    status=0
    if [ "$median_together_kb" -gt "$limit_kb" ]; then
        echo "FAIL: resident memory together $median_together_kb kB is above $limit_kb kB"
        status=1
    fi
    if [ "$ratio_percent" -gt "$limit_ratio_percent" ]; then
        echo "FAIL: the start takes more than twice the floor's"
        status=1
    fi
    exit "$status"
fi
