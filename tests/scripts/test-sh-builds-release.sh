#!/usr/bin/env bash
# ./test.sh builds the packagers' Release configuration with warnings as errors, in a
# build folder of its own, and runs no tests there (the suite runs once, in build/).
set -euo pipefail
plan=$("$(dirname "$0")/../../test.sh" --dry-run)
fail() { echo "FAILED: $1"; echo "--- ./test.sh --dry-run:"; echo "$plan"; exit 1; }
configures() { grep -E "^cmake -S \. -B $1 " <<<"$plan" || true; }

release_dir=$(grep -E '^cmake -S \. -B [^ ]+ .*-DCMAKE_BUILD_TYPE=Release( |$)' <<<"$plan" | awk '{print $5}' | head -n1 || true)
[ -n "$release_dir" ] || fail "no Release configuration"
[ "$release_dir" != build ] || fail "the Release configuration shares the test build's folder"
configures "$release_dir" | grep -q -- "-DLETTERWELL_WERROR=ON" || fail "the Release build does not turn warnings into errors"
if configures "$release_dir" | grep -v -q -- "-DCMAKE_BUILD_TYPE=Release"; then
  fail "$release_dir is also configured otherwise"
fi
grep -q -E "^cmake --build $release_dir( |$)" <<<"$plan" || fail "the Release configuration is not built"
if grep -q -E "^ctest --test-dir $release_dir( |$)" <<<"$plan"; then fail "the tests run a second time"; fi
grep -q -E '^ctest --test-dir build( |$)' <<<"$plan" || fail "the test suite does not run"
echo "Release build in $release_dir: configured with warnings as errors, built, not tested again"
