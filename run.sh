#!/usr/bin/env bash
# Installs what is missing, builds Letterwell (build/) and starts it.
#
#   ./run.sh                 the demo: a POP3 server on 127.0.0.1 serves demo/mailbox and
#                            Letterwell opens on it with a temporary "Demo" account
#   ./run.sh --no-demo       Letterwell with your own preferences file
#   ./run.sh -- -DEBUG       arguments after "--" go to the program (both modes)
#   ./run.sh --screenshot F  the demo, saved as a picture F of the window (then it quits)
#   ./run.sh --latency 50    the demo over a distant link: 50 ms round trip (25 ms each way)
#   ./run.sh --hide-capabilities PIPELINING,TOP,UIDL
#                            the demo server without these capabilities (any of the three)
set -euo pipefail
cd "$(dirname "$0")"

demo=1
screenshot=""
server_args=()
program_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-demo) demo=0 ;;
    --screenshot) screenshot=$(realpath -m "$2"); shift ;;
    --latency)
      if ! [[ "${2:-}" =~ ^[0-9]+$ ]]; then echo "run.sh: --latency takes a round trip in ms" >&2; exit 2; fi
      server_args+=(--latency-ms "$((10#$2 / 2))"); shift ;;
    --hide-capabilities) server_args+=(--hide-capabilities "${2:-}"); shift ;;
    --) shift; program_args+=("$@"); break ;;
    *) program_args+=("$1") ;;
  esac
  shift
done

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(--target letterwell)
[ "$demo" = 1 ] && targets+=(--target letterwell-demo-server)
cmake --build build -j "$(nproc)" "${targets[@]}"

if [ "$demo" = 0 ]; then
  exec ./build/src/app/letterwell "${program_args[@]}"
fi

# The demo: a private folder with a copy of the mailbox (deletions never touch
# demo/mailbox), the generated 3 MB message, and the preferences file.
work=$(mktemp -d "${TMPDIR:-/tmp}/letterwell-demo.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir "$work/mailbox"
cp demo/mailbox/*.eml "$work/mailbox/"
python3 demo/make-large-message.py "$work/mailbox"

# A fresh password for each run, handed to the server through its environment.
LETTERWELL_DEMO_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
export LETTERWELL_DEMO_PASSWORD
mkfifo "$work/server-out"
./build/tools/demo-server/letterwell-demo-server --folder "$work/mailbox" --user demo --port 0 \
  --ignore-stdin --write-preferences "$work/letterwell.ini" "${server_args[@]}" >"$work/server-out" </dev/null &
server_pid=$!
unset LETTERWELL_DEMO_PASSWORD
read -r word port <"$work/server-out" || true
if [ "${word:-}" != "PORT" ] || [ -z "${port:-}" ]; then
  echo "run.sh: the demo server did not start" >&2
  exit 1
fi

extra=()
[ -n "$screenshot" ] && extra+=(--screenshot "$screenshot")
./build/src/app/letterwell --config "$work/letterwell.ini" "${extra[@]}" "${program_args[@]}"
