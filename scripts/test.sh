#!/usr/bin/env bash
# The whole test suite, from a clean clone: installs what the build needs,
# then
#   1. a bounded libFuzzer run over the model loader (clang, ASan + UBSan),
#   2. the unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. the release build: unit tests, the Python module's tests (against the
#      wheel, which the build installs with pip into its venv, and a pip round
#      trip of the wheel in a fresh venv), the benchmarks built (not run).
# Every build treats compiler warnings as errors. Any failure stops the script
# with a non-zero exit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

"$root/scripts/fuzz.sh"

echo "== sanitized build (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORVEL_SANITIZE=ON -DZORVEL_WERROR=ON -DZORVEL_BUILD_PYTHON=OFF -DZORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/sanitize" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/sanitize" --output-on-failure -j "$jobs"

echo "== release build"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVEL_WERROR=ON >/dev/null
cmake --build "$root/build/release" -j "$jobs"
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"
