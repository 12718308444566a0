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
#   ./run.sh --port N        the demo server's port (default 47110, or a free one if that is taken)
set -euo pipefail
cd "$(dirname "$0")"

demo=1
screenshot=""
# A fixed port keeps the demo account the same from run to run, so the header
# cache (one file per server, port and user) of the last run is used again.
demo_port=47110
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
    --port)
      if ! [[ "${2:-}" =~ ^[0-9]+$ ]]; then echo "run.sh: --port takes a port number" >&2; exit 2; fi
      demo_port=$2; shift ;;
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

# The window's layout of the last demo (size, place, splitter, columns) is kept in
# build/ between runs; the screenshot always shows the default layout.
layout=build/demo-window.ini
if [ -z "$screenshot" ] && [ -f "$layout" ]; then cp "$layout" "$work/letterwell.ini"; fi

mkdir "$work/mailbox"
cp demo/mailbox/*.eml "$work/mailbox/"
# The demo's own friends and blocked senders (a friend's newsletter), so that the
# user's own lists are neither used nor changed.
mkdir -p "$work/data/letterwell"
cp demo/senders "$work/data/letterwell/senders"
python3 demo/make-large-message.py "$work/mailbox"

# A fresh password for each run, handed to the server through its environment.
LETTERWELL_DEMO_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
export LETTERWELL_DEMO_PASSWORD
mkfifo "$work/server-out"
# Starts the demo server on port $1 and sets server_pid and port; fails when it does not start.
start_demo_server() {
  ./build/tools/demo-server/letterwell-demo-server --folder "$work/mailbox" --user demo --port "$1" \
    --ignore-stdin --write-preferences "$work/letterwell.ini" "${server_args[@]}" >"$work/server-out" </dev/null &
  server_pid=$!
  local word=""
  port=""
  read -r word port <"$work/server-out" || true
  if [ "$word" = "PORT" ] && [ -n "$port" ]; then return 0; fi
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  return 1
}
if ! start_demo_server "$demo_port"; then
  echo "run.sh: port $demo_port is taken; the demo uses a free port (its header cache starts empty)" >&2
  if ! start_demo_server 0; then
    echo "run.sh: the demo server did not start" >&2
    exit 1
  fi
fi
unset LETTERWELL_DEMO_PASSWORD

extra=()
[ -n "$screenshot" ] && extra+=(--screenshot "$screenshot")
status=0
XDG_DATA_HOME="$work/data" ./build/src/app/letterwell --config "$work/letterwell.ini" --connect "${extra[@]}" "${program_args[@]}" || status=$?
if [ -z "$screenshot" ]; then
  awk '/^\[/ { keep = ($0 == "[Window]") } keep' "$work/letterwell.ini" >"$layout.new" && mv "$layout.new" "$layout"
fi
exit "$status"
