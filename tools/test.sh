#!/usr/bin/env bash
# Installs what is missing, builds Nivlor twice (plain, and with AddressSanitizer
# and UndefinedBehaviorSanitizer under clang) and runs every test in both; the
# fuzz targets run for a bounded time in the sanitizer build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$top/tools/deps.sh"

echo "== plain build"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$jobs"
log_plain=$(mktemp)
log_asan=$(mktemp)
trap 'rm -f "$log_plain" "$log_asan"' EXIT
ctest --test-dir "$top/build" --output-on-failure -j "$jobs" | tee "$log_plain"

echo "== sanitizer build"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DNIVLOR_SANITIZE=ON -DNIVLOR_FUZZ=ON -DNIVLOR_BENCH=OFF >/dev/null
cmake --build "$top/build-asan" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Seconds per target unless NIVLOR_FUZZ_SECONDS says; the readers of small
# inputs (/proc lines, dpkg status, PE headers, ini sections, start-up
# files, the instance channel's line) settle sooner.
fuzz_seconds() {
  case "$1" in
    fuzz_proc_net_table|fuzz_proc_stat|fuzz_pe_image|fuzz_dpkg_status|fuzz_ini_section|fuzz_pending_deletion|fuzz_startup_files|fuzz_column_widths|fuzz_channel_request) echo "${NIVLOR_FUZZ_SECONDS:-20}" ;;
    *) echo "${NIVLOR_FUZZ_SECONDS:-40}" ;;
  esac
}

# One target: its fresh corpus folder first (new inputs go there), then its
# seeds when it reads a file format (fuzz/seeds/make_seeds.py). Prints its
# summary, or its whole log when it failed.
fuzz_one() {
  local target=$1 corpus fuzz_log seconds status=0
  corpus=$(mktemp -d)
  fuzz_log="$corpus.log"
  seconds=$(fuzz_seconds "$(basename "$target")")
  local corpora=("$corpus")
  local seeds="$top/fuzz/seeds/$(basename "$target")"
  [ -d "$seeds" ] && corpora+=("$seeds")
  "$target" -max_total_time="$seconds" -max_len=4096 "${corpora[@]}" >"$fuzz_log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$(basename "$target"): FAILED"
    cat "$fuzz_log"
  else
    # The last status line: the coverage reached.
    echo "$(basename "$target"): $seconds s, ${#corpora[@]} corpus folders, $(grep 'cov:' "$fuzz_log" | tail -n 1)"
  fi
  rm -rf "$corpus" "$fuzz_log"
  return "$status"
}

echo "== fuzzing"
# As many targets at once as there are processors; each is single-threaded.
fuzz_pids=()
fuzz_failed=0
for target in "$top"/build-asan/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  if [ "${#fuzz_pids[@]}" -ge "$jobs" ]; then
    wait "${fuzz_pids[0]}" || fuzz_failed=1
    fuzz_pids=("${fuzz_pids[@]:1}")
  fi
  fuzz_one "$target" &
  fuzz_pids+=($!)
done
for pid in "${fuzz_pids[@]}"; do
  wait "$pid" || fuzz_failed=1
done
[ "$fuzz_failed" -eq 0 ] || exit 1

echo "== sanitizer tests"
# The packages are made and tried from the plain build; a package of
# sanitized programs would test nothing more.
ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" -E '^Package\.' | tee "$log_asan"

# One closing line for both runs: ctest stops the script above on any failure.
count() { sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$1"; }
read -r total_plain failed_plain < <(count "$log_plain")
read -r total_asan failed_asan < <(count "$log_asan")
failed=$((failed_plain + failed_asan))
echo "tests: $((total_plain + total_asan - failed)) passed, $failed failed"
