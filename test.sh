#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through ctest:
# first the normal build (build/), then the AddressSanitizer + UndefinedBehaviorSanitizer
# build (build-asan/), then every fuzz target for 30 seconds on its seed corpus
# (scripts/fuzz-smoke.sh, build-fuzz/). Set LETTERWELL_SKIP_SANITIZE=1 to skip the
# sanitizer suite and LETTERWELL_SKIP_FUZZ=1 to skip the fuzz runs.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1 ctest_args=$2; shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" $ctest_args)
}

run_suite build ""
if [ "${LETTERWELL_SKIP_SANITIZE:-0}" != "1" ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
  run_suite build-asan "" -DLETTERWELL_SANITIZE=ON -DLETTERWELL_BUILD_BENCH=OFF
fi
if [ "${LETTERWELL_SKIP_FUZZ:-0}" != "1" ]; then
  ./scripts/fuzz-smoke.sh
fi
echo "All tests passed."
