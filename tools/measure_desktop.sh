#!/usr/bin/env bash
# Measures the desktop program under Xvfb with openbox and trayer: how long
# from its start until its window is shown and its tray icon docked, and its
# resident memory after some idle seconds. Several runs; prints each and the
# worst. Usage: measure_desktop.sh [BUILD_DIR] [RUNS] [IDLE_SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
idle=${3:-5}
source "$top/tools/xvfb_session.sh"
trap scratch_stop EXIT
scratch_start "$build"
xvfb_start
tray=$(tray_window)

worst_ms=0
worst_kb=0
for run in $(seq "$runs"); do
    start=$(date +%s%N)
    "$build/app/nivlor" >"$scratch/program.log" 2>&1 &
    program_pid=$!
    # Polled every few milliseconds, for at most 10 seconds.
    for n in $(seq 2000); do
        if xdotool search --onlyvisible --name '^Nivlor$' >/dev/null 2>&1 && tray_icon_docked "$tray"; then
            break
        fi
        sleep 0.005
    done
    shown_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    sleep "$idle"
    rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status")
    echo "run $run: window and tray icon shown after $shown_ms ms; resident memory idle ${rss_kb} kB"
    [ "$shown_ms" -gt "$worst_ms" ] && worst_ms=$shown_ms
    [ "$rss_kb" -gt "$worst_kb" ] && worst_kb=$rss_kb
    kill -TERM "$program_pid"
    wait "$program_pid" || true
    program_pid=
    # The tray icon goes with the program; wait until the tray is empty again.
    for n in $(seq 200); do tray_icon_docked "$tray" || break; sleep 0.01; done
done
echo "worst: shown after $worst_ms ms (limit 500), resident $((worst_kb / 1024)) MB (limit 60)"
