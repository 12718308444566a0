#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each one on its committed seed corpus (fuzz/corpus/<target>/).
#   scripts/fuzz-smoke.sh            every target, 30 seconds each
#   FUZZ_SECONDS=600 scripts/fuzz-smoke.sh LwPop3Fuzz
# New inputs go to a scratch folder, never into the committed corpus; a crash leaves its
# input in build-fuzz/findings/<target>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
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
for target in "${targets[@]}"; do
  work=$(mktemp -d)
  findings=build-fuzz/findings/$target
  mkdir -p "$findings" "fuzz/corpus/$target"
  echo "== $target: $seconds s"
  if ! "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$work" "fuzz/corpus/$target" \
      > "build-fuzz/$target.log" 2>&1; then
    tail -n 60 "build-fuzz/$target.log"
    echo "FAILED: $target (inputs in $findings/)"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "build-fuzz/$target.log" || true
  rm -rf "$work"
done
exit $status
