#!/usr/bin/env bash
# Installs what is needed, builds, and runs Korvo's main job on a local
# default: the reference service on loopback with two demo subscribers, and
# two console clients that log on, go online and call each other. Every
# engine event is printed as a line, prefixed with the client's name.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
bash scripts/install-deps.sh
korvo_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
korvo_build build/release korvo-server korvo-cli

BIN="$KORVO_ROOT/build/release"
DEMO="$KORVO_ROOT/build/demo"
PORT="${KORVO_DEMO_PORT:-11675}"
SERVERS="127.0.0.1:$PORT"
rm -rf "$DEMO"
mkdir -p "$DEMO"

"$BIN/server/korvo-server" add alice alice-password 2715550001 Alice --db "$DEMO/service.db" >/dev/null
"$BIN/server/korvo-server" add bob bob-password 2715550002 Bob --db "$DEMO/service.db" >/dev/null
"$BIN/server/korvo-server" serve --port "$PORT" --db "$DEMO/service.db" 2>&1 | sed -u 's/^/[service] /' &
SERVICE=$!
trap 'kill $SERVICE $BOB 2>/dev/null || true; wait 2>/dev/null || true' EXIT
sleep 0.5

client() { # name, then korvo-cli arguments
  local name="$1"; shift
  XDG_CONFIG_HOME="$DEMO/$name/config" "$BIN/cli/korvo-cli" --servers "$SERVERS" --data "$DEMO/$name/data" "$@" \
    2>&1 | sed -u "s/^/[$name] /"
}

# Bob answers every call by himself.
client bob --auto-answer 2 --no-stdin -c "logon bob bob-password; online; wait EV_SERVERSTATUS; sleep 12000; status; quit" &
BOB=$!
sleep 1

client alice --no-stdin -c "logon alice alice-password; online; wait EV_SERVERSTATUS; status;
  call 2715550002; wait EV_SETUPDONE 15; calls; sleep 3000; hangup; sleep 500; status; quit"
wait $BOB
