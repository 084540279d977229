#!/usr/bin/env bash
# Installs what is needed, builds, and runs Korvo's main job on a local
# default: the reference service on loopback with two demo subscribers, and
# two console clients that log on, go online and call each other. Each
# microphone is a spoken test phrase and each loudspeaker a WAV file; both
# print the call's audio statistics. Every engine event is printed as a
# line, prefixed with the client's name.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
bash scripts/install-deps.sh
korvo_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
korvo_build build/release korvo-server korvo-cli
korvo_build build/release korvo_demo_speech || true  # silence when espeak-ng is missing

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

microphone() { # a phrase built with the release build, or silence
  [[ -f "$BIN/assets/$1.wav" ]] && echo "file:$BIN/assets/$1.wav" || echo null
}

# Bob answers every call by himself; each side reports what reached it.
client bob --auto-answer 2 --capture "$(microphone speech-bob)" --playback "file:$DEMO/bob-heard.wav" --no-stdin -c "
  logon bob bob-password; online; wait EV_SERVERSTATUS; wait EV_CALLSTARTED 30; sleep 8000; stats;
  wait EV_CALLENDED 30; status; quit" &
BOB=$!
sleep 1

client alice --capture "$(microphone speech)" --playback "file:$DEMO/alice-heard.wav" --no-stdin -c "
  logon alice alice-password; online; wait EV_SERVERSTATUS; status;
  call 2715550002; wait EV_SETUPDONE 15; calls; sleep 8500; stats; sleep 500; hangup; sleep 500; status; quit"
wait $BOB

report() { # who, what they heard
  echo "$1 heard: $2"
  if command -v sox >/dev/null && [[ -f "$2" ]]; then
    sox "$2" -n stat 2>&1 | grep -E "Length|RMS +amplitude" | sed 's/^/  /'
  fi
}
echo
report Bob "$DEMO/bob-heard-call.wav"
report Alice "$DEMO/alice-heard-call.wav"
