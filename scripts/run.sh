#!/usr/bin/env bash
# Installs what is needed, builds, and runs Korvo's main job on a local
# default: the reference service on loopback with two demo subscribers, and
# two console clients that log on, go online and call each other. Alice's
# microphone is a spoken test phrase, Bob's loudspeaker a WAV file; Bob
# prints the call's audio statistics. Every engine event is printed as a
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

SPEECH="$BIN/assets/speech.wav"
[[ -f "$SPEECH" ]] || SPEECH=null
ALICE_MIC="file:$SPEECH"
[[ "$SPEECH" == null ]] && ALICE_MIC=null

# Bob answers every call by himself and reports what reached him.
client bob --auto-answer 2 --capture null --playback "file:$DEMO/bob-heard.wav" --no-stdin -c "
  logon bob bob-password; online; wait EV_SERVERSTATUS; wait EV_CALLSTARTED 30; sleep 8000; stats;
  wait EV_CALLENDED 30; status; quit" &
BOB=$!
sleep 1

client alice --capture "$ALICE_MIC" --playback null --no-stdin -c "
  logon alice alice-password; online; wait EV_SERVERSTATUS; status;
  call 2715550002; wait EV_SETUPDONE 15; calls; sleep 9000; hangup; sleep 500; status; quit"
wait $BOB

echo
echo "Alice said:    $SPEECH"
echo "Bob heard:     $DEMO/bob-heard-call.wav"
if command -v sox >/dev/null && [[ -f "$DEMO/bob-heard-call.wav" ]]; then
  sox "$DEMO/bob-heard-call.wav" -n stat 2>&1 | grep -E "Length|RMS +amplitude|Maximum amplitude" | sed 's/^/  /'
fi
