#!/usr/bin/env bash
# Installs what is missing, builds Letterwell (build/) and starts it. Arguments
# after "--" go to the program:  ./run.sh -- -DEBUG   ./run.sh -- --config ~/lw.ini
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
if [ "${1:-}" = "--" ]; then shift; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target letterwell
exec ./build/src/app/letterwell "$@"
