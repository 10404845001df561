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
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

echo "== sanitizer build"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DNIVLOR_SANITIZE=ON -DNIVLOR_FUZZ=ON -DNIVLOR_BENCH=OFF >/dev/null
cmake --build "$top/build-asan" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

echo "== fuzzing"
for target in "$top"/build-asan/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  corpus=$(mktemp -d)
  "$target" -max_total_time="${NIVLOR_FUZZ_SECONDS:-60}" -max_len=1514 "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
done
