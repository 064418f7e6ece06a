#!/usr/bin/env bash
# Which kernel functions the C++ test suite never enters. Builds the engine
# and the unit tests without optimisation or inlining and with gcov's
# counters (GCC, no sanitizers, no Python module, no benchmarks) into
# build/coverage (or the folder given), runs the suite, and lists every
# function of kernel/ and kernel/x86/ (each template instance on its own,
# demangled, with the source that compiled it) that was never called. Exits
# non-zero when there is any. Run by hand on a CPU with AVX-512: on a
# narrower one the wider paths' functions are never called, as their tests
# select only the paths the CPU has.
#
# Usage: scripts/kernel-coverage.sh [build folder [jobs]]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/coverage}")"
jobs="${2:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=Coverage \
  -DCMAKE_CXX_FLAGS_COVERAGE="-O0 -fno-inline --coverage" \
  -DCMAKE_EXE_LINKER_FLAGS_COVERAGE="--coverage" \
  -DZORVEL_SANITIZE=OFF -DZORVEL_BUILD_PYTHON=OFF -DZORVEL_BUILD_BENCH=OFF >/dev/null
# Counters of earlier runs would hide a function that this one misses. The
# build runs the test programs too, to list their tests: their counters go
# as well.
find "$build" -name '*.gcda' -delete
cmake --build "$build" -j "$jobs"
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" -j "$jobs" --output-on-failure >"$build/coverage-ctest.log" ||
  { tail -n 40 "$build/coverage-ctest.log" >&2; echo "kernel-coverage.sh: the test suite failed" >&2; exit 1; }

objects="$build/CMakeFiles/zorvel_engine.dir/kernel"
# Per source that compiled it (a source whose code never ran has notes but
# no counters: all its functions count 0), gcov's annotated output names
# each file ("Source:") before the functions defined in it ("function NAME
# called N returned ..."). A function of an anonymous namespace is that
# source's own; any other function of a header is one function, whichever
# source's copy the linker kept, and is reached when any copy is called.
unreached=$(
  cd "$build"
  find "$objects" -name '*.gcno' | sort | while read -r notes; do
    unit=${notes#"$objects/"}
    # Notes of a source that has since been renamed or removed.
    [ -f "$root/kernel/${unit%.gcno}" ] || continue
    gcov --stdout --branch-probabilities --demangled-names --object-directory "$(dirname "$notes")" \
      "$notes" 2>/dev/null |
      awk -v unit="kernel/${unit%.gcno}" -v kernel="$root/kernel/" '
        /^ *-: *0:Source:/ { sub(/^ *-: *0:Source:/, ""); source = $0; next }
        /^function .* called [0-9]+ returned/ {
          if (index(source, kernel) != 1) next
          name = $0
          sub(/^function /, "", name)
          calls = name
          sub(/ called [0-9]+ returned.*$/, "", name)
          sub(/^.* called /, "", calls)
          sub(/ .*$/, "", calls)
          file = substr(source, length(kernel) - 6)
          owner = index(name, "(anonymous namespace)") ? unit ": " : ""
          print calls "\t" owner file ": " name
        }'
  done |
    awk -F '\t' '{ calls[$2] += $1 } END { for (f in calls) if (calls[f] == 0) print f }' | sort
)

if [ -n "$unreached" ]; then
  echo "kernel-coverage.sh: $(printf '%s\n' "$unreached" | wc -l) kernel function(s) never called by the C++ suite:"
  printf '%s\n' "$unreached" | sed 's/^/  /'
  exit 1
fi
echo "kernel-coverage.sh: the C++ suite calls every function of kernel/ and kernel/x86/"
