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
# system files (/proc lines, dpkg status, PE headers, ini sections) settle sooner.
fuzz_seconds() {
  case "$1" in
    fuzz_proc_net_table|fuzz_proc_stat|fuzz_pe_image|fuzz_dpkg_status|fuzz_ini_section|fuzz_column_widths) echo "${NIVLOR_FUZZ_SECONDS:-30}" ;;
    *) echo "${NIVLOR_FUZZ_SECONDS:-60}" ;;
  esac
}

echo "== fuzzing"
for target in "$top"/build-asan/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  corpus=$(mktemp -d)
  fuzz_log="$corpus.log"
  seconds=$(fuzz_seconds "$(basename "$target")")
  # New inputs go to the fresh folder, the first; a target that reads a file
  # format also starts from its seeds (fuzz/seeds/make_seeds.py).
  corpora=("$corpus")
  seeds="$top/fuzz/seeds/$(basename "$target")"
  [ -d "$seeds" ] && corpora+=("$seeds")
  echo "$(basename "$target"): $seconds s, ${#corpora[@]} corpus folders"
  if ! "$target" -max_total_time="$seconds" -max_len=4096 "${corpora[@]}" >"$fuzz_log" 2>&1; then
    cat "$fuzz_log"
    exit 1
  fi
  # The last status line: the coverage reached.
  grep 'cov:' "$fuzz_log" | tail -n 1 || true
  rm -rf "$corpus" "$fuzz_log"
done

echo "== sanitizer tests"
ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" | tee "$log_asan"

# One closing line for both runs: ctest stops the script above on any failure.
count() { sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$1"; }
read -r total_plain failed_plain < <(count "$log_plain")
read -r total_asan failed_asan < <(count "$log_asan")
failed=$((failed_plain + failed_asan))
echo "tests: $((total_plain + total_asan - failed)) passed, $failed failed"
