#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each one on its committed seed corpus (fuzz/corpus/<target>/), then
# once over each of its committed large inputs (fuzz/large/<target>/, 64 KB to 1 MB, made by
# fuzz/make-inputs.py) with a time limit per input, so that work growing faster than the
# input fails here instead of waiting for the fuzzer to grow its inputs that far.
#   scripts/fuzz-smoke.sh            every target, 30 seconds each
#   FUZZ_SECONDS=600 scripts/fuzz-smoke.sh LwPop3Fuzz
#   FUZZ_LARGE_TIMEOUT=60            seconds allowed for one large input (default 30)
# New inputs go to a scratch folder, never into the committed corpus; a crash leaves its
# input in build-fuzz/findings/<target>/ and makes the script fail. Every target runs with a
# TMPDIR of its own that is removed afterwards, so no scratch file of a target stays behind.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
large_timeout=${FUZZ_LARGE_TIMEOUT:-30}
jobs=$(nproc)

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLETTERWELL_BUILD_FUZZ=ON -DLETTERWELL_SANITIZE=ON -DLETTERWELL_BUILD_GUI=OFF \
  -DLETTERWELL_BUILD_BENCH=OFF -DLETTERWELL_WERROR=ON >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(cd fuzz && ls ./*.cpp | sed 's|^\./||; s|\.cpp$||')
fi
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0

# Runs the target; on failure shows the end of its log and marks the run failed.
run_target() {
  local target=$1 what=$2; shift 2
  if ! "build-fuzz/fuzz/$target" -rss_limit_mb=2048 -artifact_prefix="$findings/" "$@" \
      > "build-fuzz/$target.$what.log" 2>&1; then
    tail -n 60 "build-fuzz/$target.$what.log"
    echo "FAILED: $target, $what (inputs in $findings/)"
    status=1
  fi
}

for target in "${targets[@]}"; do
  work=$(mktemp -d)
  scratch=$(mktemp -d)
  findings=build-fuzz/findings/$target
  mkdir -p "$findings" "fuzz/corpus/$target"
  echo "== $target: $seconds s"
  TMPDIR=$scratch run_target "$target" fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -print_final_stats=1 "$work" "fuzz/corpus/$target"
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "build-fuzz/$target.fuzz.log" || true
  if [ -d "fuzz/large/$target" ]; then
    echo "== $target: large inputs, at most $large_timeout s each"
    TMPDIR=$scratch run_target "$target" large -timeout="$large_timeout" fuzz/large/"$target"/*
  fi
  rm -rf "$work" "$scratch"
done
exit $status
