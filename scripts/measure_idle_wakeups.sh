#!/usr/bin/env bash
# Wake-ups and CPU of an idle, registered console client: the reference
# service on a loopback port, one subscriber, and korvo-cli logged on and
# online doing nothing. Counts the voluntary context switches of all the
# client's threads (/proc/PID/task/*/status) and their time on a CPU (the
# first field of /proc/PID/task/*/schedstat, in ns) over a window, after
# letting it settle.
# Usage: scripts/measure_idle_wakeups.sh [seconds, default 10] [runs, default 3]
# Build first: korvo-server and korvo-cli in build/release.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
seconds="${1:-10}"
runs="${2:-3}"
BIN="$KORVO_ROOT/build/release"
WORK="$(mktemp -d /tmp/korvo-idle-XXXXXX)"
PORT="${KORVO_IDLE_PORT:-11775}"
SERVICE=
CLIENT=
cleanup() {
  [[ -n "$CLIENT" ]] && kill "$CLIENT" 2>/dev/null || true
  [[ -n "$SERVICE" ]] && kill "$SERVICE" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

"$BIN/server/korvo-server" add alice alice-password 2715550001 Alice --db "$WORK/service.db" >/dev/null
"$BIN/server/korvo-server" serve --port "$PORT" --db "$WORK/service.db" >"$WORK/service.log" 2>&1 &
SERVICE=$!
sleep 0.5
cli() { XDG_CONFIG_HOME="$WORK/config" "$BIN/cli/korvo-cli" --servers "127.0.0.1:$PORT" --data "$WORK/data" "$@"; }
cli --no-stdin -c "logon alice alice-password; quit" >"$WORK/logon.log" 2>&1

switches() { # voluntary context switches summed over all threads
  local total=0 n
  for status in /proc/"$1"/task/*/status; do
    n=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$status" 2>/dev/null || echo 0)
    total=$((total + n))
  done
  echo "$total"
}
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d", sum }'; }

for run in $(seq "$runs"); do
  # Started directly (not through the function) so that $! is the client itself.
  XDG_CONFIG_HOME="$WORK/config" "$BIN/cli/korvo-cli" --servers "127.0.0.1:$PORT" --data "$WORK/data" --no-stdin \
    -c "online; wait EV_SERVERSTATUS; sleep $(( (seconds + 5) * 1000 )); quit" >"$WORK/client.log" 2>&1 &
  CLIENT=$!
  sleep 3  # logged on and settled
  s0=$(switches "$CLIENT"); c0=$(cpu_ns "$CLIENT")
  sleep "$seconds"
  s1=$(switches "$CLIENT"); c1=$(cpu_ns "$CLIENT")
  awk -v s=$((s1 - s0)) -v c=$((c1 - c0)) -v t="$seconds" -v r="$run" \
    'BEGIN { printf "run %d: %.2f wake-ups/s, %.3f ms CPU/s over %d s\n", r, s / t, c / 1e6 / t, t }'
  kill "$CLIENT" 2>/dev/null || true
  wait "$CLIENT" 2>/dev/null || true
  CLIENT=
done
grep -q "online\|registered\|logged on" "$WORK/client.log" || { echo "warning: the client did not report going online:"; cat "$WORK/client.log"; }
