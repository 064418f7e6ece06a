#!/usr/bin/env bash
# Builds the model loader's fuzzer with clang (AddressSanitizer, UBSan) into
# build/fuzz, seeds its corpus with generated test models and fuzzes for a
# bounded time. Exits non-zero when the fuzzer finds anything: a crash, a
# sanitizer report, a leak, a hang or an out-of-memory.
#
# Usage: scripts/fuzz.sh [seconds]   (default: $ZORVEL_FUZZ_SECONDS, else 120)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
seconds="${1:-${ZORVEL_FUZZ_SECONDS:-120}}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz.sh: the time must be a whole number of seconds, got '$seconds'" >&2
  exit 2
fi

# Assertions stay on (no NDEBUG): a failed FlatBuffers assertion is a finding.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DZORVEL_SANITIZE=ON \
  -DZORVEL_FUZZ=ON -DZORVEL_BUILD_TESTS=OFF -DZORVEL_BUILD_PYTHON=OFF -DZORVEL_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j4 load_model_fuzzer write_fuzz_corpus

mkdir -p "$build/corpus" "$build/artifacts"
"$build/write_fuzz_corpus" "$build/corpus"

# A buffer of 2 GiB or more is no finding by itself (a reshape may ask for
# one): malloc then returns null, which the engine refuses with
# std::bad_alloc, as it would where memory runs out. Only operator new cannot
# return null under ASan, so a scratch vector of that size is still reported,
# as libFuzzer's own malloc limit (the RSS limit) would. ASan's limit sits
# 1 MiB below libFuzzer's, which already reports a request of exactly 2 GiB.
# Kernel log lines and load diagnostics are silenced (fd 1 and 2); libFuzzer
# keeps its own stderr for its reports.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=2047:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
status=0
"$build/load_model_fuzzer" "$build/corpus" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/artifacts/" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: the fuzzer found a problem (exit $status); inputs are in $build/artifacts/" >&2
  exit "$status"
fi
echo "fuzz.sh: nothing found in ${seconds} s"
