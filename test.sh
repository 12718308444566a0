#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through ctest:
# first the normal build (build/), then the packagers' Release build (build-release/,
# GCC -O3; built only, so that a warning only the optimiser raises fails here too),
# then the AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/), then every
# fuzz target for 30 seconds on its seed corpus (scripts/fuzz-smoke.sh, build-fuzz/).
# Every build treats our own code's warnings as errors (LETTERWELL_WERROR).
# Set LETTERWELL_SKIP_SANITIZE=1 to skip the sanitizer suite and LETTERWELL_SKIP_FUZZ=1
# to skip the fuzz runs. ./test.sh --dry-run prints the commands instead of running them.
set -euo pipefail
cd "$(dirname "$0")"
dry_run=0
if [ "${1:-}" = "--dry-run" ]; then dry_run=1; fi

run() {
  if [ "$dry_run" = 1 ]; then echo "$*"; else "$@"; fi
}

configure_and_build() {
  local dir=$1; shift
  run cmake -S . -B "$dir" -DLETTERWELL_WERROR=ON "$@"
  run cmake --build "$dir" -j "$jobs"
}

run_suite() {
  local dir=$1; shift
  configure_and_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  run ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run ./scripts/install-deps.sh
jobs=$(nproc)

run_suite build
# The packagers' Release build (GCC -O3), built only: the tests run in build/.
configure_and_build build-release -DCMAKE_BUILD_TYPE=Release
if [ "${LETTERWELL_SKIP_SANITIZE:-0}" != "1" ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
  run_suite build-asan -DLETTERWELL_SANITIZE=ON -DLETTERWELL_BUILD_BENCH=OFF
fi
if [ "${LETTERWELL_SKIP_FUZZ:-0}" != "1" ]; then
  run ./scripts/fuzz-smoke.sh
fi
if [ "$dry_run" = 0 ]; then echo "All tests passed."; fi
