#!/usr/bin/env bash
# Takes the README's picture of the main window on the demo mailbox, under Xvfb
# (no display needed): ./scripts/screenshot.sh [FILE]  (default docs/letterwell-main-window.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/letterwell-main-window.png}
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1280x900x24" ./run.sh --screenshot "$out"
echo "Wrote $out"
