#!/usr/bin/env bash
# Builds the model loader's fuzzer with clang (AddressSanitizer, UBSan) into
# build/fuzz, seeds its corpus with generated test models and fuzzes for a
# bounded time in separate worker processes. Exits non-zero when the fuzzer
# finds a crash, a sanitizer report or a leak. A unit that passes the time or
# memory limit is kept in the artifacts and reported, but fails nothing: the
# target skips runs beyond its own small budget, so such a unit is a model
# that is valid but expensive (or a hang), and the limit has already stopped
# it from using more than a few seconds of one worker.
#
# Usage: scripts/fuzz.sh [seconds [workers]]
#   seconds: default $ZORVEL_FUZZ_SECONDS, else 120
#   workers: default $ZORVEL_FUZZ_WORKERS, else 2
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
seconds="${1:-${ZORVEL_FUZZ_SECONDS:-120}}"
workers="${2:-${ZORVEL_FUZZ_WORKERS:-2}}"
for value in "$seconds" "$workers"; do
  if ! [[ "$value" =~ ^[0-9]+$ ]] || [ "$value" -lt 1 ]; then
    echo "fuzz.sh: the time and the worker count must be whole numbers from 1, got '$value'" >&2
    exit 2
  fi
done

# Assertions stay on (no NDEBUG): a failed FlatBuffers assertion is a finding.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DZORVEL_SANITIZE=ON -DZORVEL_WERROR=ON \
  -DZORVEL_FUZZ=ON -DZORVEL_BUILD_TESTS=OFF -DZORVEL_BUILD_PYTHON=OFF -DZORVEL_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j4 load_model_fuzzer write_fuzz_corpus

rm -rf "$build/artifacts"
mkdir -p "$build/corpus" "$build/artifacts"
"$build/write_fuzz_corpus" "$build/corpus"

# A buffer of 2 GiB or more is no finding by itself (a tensor of a loaded
# model may ask for one): malloc then returns null, which the engine refuses
# with std::bad_alloc, as it would where memory runs out. ASan's limit sits
# 1 MiB below libFuzzer's malloc limit (the RSS limit), which would count a
# request of exactly 2 GiB as out of memory. Only operator new cannot return
# null under ASan: a scratch vector of that size is reported, a finding, since
# the target's budget keeps the runs it makes far below that. Kernel log
# lines and load diagnostics are silenced (fd 1 and 2); libFuzzer keeps its
# own stderr for its reports.
#
# Each worker is a child process. A crash, a sanitizer report or a leak in
# one stops the whole run; a unit past -timeout (seconds) or past the RSS
# limit only ends its worker, and a fresh one carries on. The exit status is
# then that of the last worker to end, so the artifacts decide: crash-* and
# leak-* are findings, timeout-* and oom-* are not.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=2047:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
status=0
"$build/load_model_fuzzer" "$build/corpus" \
  -fork="$workers" -ignore_crashes=0 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/artifacts/" || status=$?

shopt -s nullglob
findings=("$build"/artifacts/crash-* "$build"/artifacts/leak-*)
limited=("$build"/artifacts/timeout-* "$build"/artifacts/oom-*)
if [ "${#limited[@]}" -gt 0 ]; then
  echo "fuzz.sh: ${#limited[@]} unit(s) passed the time or memory limit; kept for a look, not failures:" >&2
  printf '  %s\n' "${limited[@]}" >&2
fi
if [ "${#findings[@]}" -gt 0 ]; then
  echo "fuzz.sh: the fuzzer found a problem (exit $status); inputs are in $build/artifacts/:" >&2
  printf '  %s\n' "${findings[@]}" >&2
  exit 1
fi
# 70 and 71 are libFuzzer's codes for a timeout and an out-of-memory.
if [ "$status" -ne 0 ] && [ "$status" -ne 70 ] && [ "$status" -ne 71 ]; then
  echo "fuzz.sh: the fuzzer failed without leaving an input (exit $status)" >&2
  exit "$status"
fi
echo "fuzz.sh: nothing found in ${seconds} s with ${workers} worker(s)"
