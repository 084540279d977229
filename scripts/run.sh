#!/usr/bin/env bash
# Installs what is needed, builds, and shows Korvo's desktop program on a
# local default: the reference service on loopback with two demo
# subscribers, bob as a console client that answers every call by itself,
# and `korvo`, the desktop program, logged on as alice and calling bob. Each
# microphone is a spoken test phrase and each loudspeaker a WAV file.
#
# With a display the main window opens; hang up with the red key and close
# it from the power menu. Without one (CI, a server) the same call runs on
# Qt's offscreen platform and pictures of the main window before, during and
# after the call are saved next to the heard WAV files.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
bash scripts/install-deps.sh
korvo_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
korvo_build build/release korvo-server korvo-cli korvo
korvo_build build/release korvo_demo_speech || true  # silence when espeak-ng is missing

BIN="$KORVO_ROOT/build/release"
DEMO="$KORVO_ROOT/build/demo"
PORT="${KORVO_DEMO_PORT:-11675}"
SERVERS="127.0.0.1:$PORT"
rm -rf "$DEMO"
mkdir -p "$DEMO"

"$BIN/server/korvo-server" add alice alice-password 2715550001 Alice --db "$DEMO/service.db" >/dev/null
"$BIN/server/korvo-server" add bob bob-password 2715550002 Bob --db "$DEMO/service.db" >/dev/null
# The service's own pid (not that of a pipeline's last command), so the
# clean-up below really ends it.
"$BIN/server/korvo-server" serve --port "$PORT" --db "$DEMO/service.db" > >(sed -u 's/^/[service] /') 2>&1 &
SERVICE=$!
BOB=
trap 'kill $SERVICE ${BOB:-} 2>/dev/null || true; wait $SERVICE ${BOB:-} 2>/dev/null || true' EXIT
sleep 0.5

client() { # name, then korvo-cli arguments
  local name="$1"; shift
  XDG_CONFIG_HOME="$DEMO/$name/config" "$BIN/cli/korvo-cli" --servers "$SERVERS" --data "$DEMO/$name/data" "$@" \
    2>&1 | sed -u "s/^/[$name] /"
}

microphone() { # a phrase built with the release build, or silence
  [[ -f "$BIN/assets/$1.wav" ]] && echo "file:$BIN/assets/$1.wav" || echo null
}

# Bob answers every call by himself.
client bob --auto-answer 2 --capture "$(microphone speech-bob)" --playback "file:$DEMO/bob-heard.wav" --no-stdin -c "
  logon bob bob-password; online; wait EV_SERVERSTATUS; wait EV_CALLSTARTED 60; sleep 6000; stats;
  wait EV_CALLENDED 600; status; quit" &
BOB=$!

# Alice's account is set up once, as the first-logon window would store it.
client alice --no-stdin -c "logon alice alice-password; quit"

SHOTS=()
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  export QT_QPA_PLATFORM=offscreen
  SHOTS=(--screenshots "$DEMO" --hang-up-after 10 --quit-after-call)
  echo "No display: korvo runs offscreen and saves pictures of its main window."
fi
sleep 1
XDG_CONFIG_HOME="$DEMO/alice/config" "$BIN/korvo" --servers "$SERVERS" --data "$DEMO/alice/data" \
  --capture "$(microphone speech)" --playback "file:$DEMO/alice-heard.wav" \
  --dial-on-logon 2715550002 "${SHOTS[@]}" 2>&1 | sed -u "s/^/[korvo] /"
wait $BOB || true

report() { # who, what they heard
  echo "$1 heard: $2"
  if command -v sox >/dev/null && [[ -f "$2" ]]; then
    sox "$2" -n stat 2>&1 | grep -E "Length|RMS +amplitude" | sed 's/^/  /'
  fi
}
echo
report Bob "$DEMO/bob-heard-call.wav"
report Alice "$DEMO/alice-heard-call.wav"
if [[ ${#SHOTS[@]} -gt 0 ]]; then
  echo "Main window pictures: $DEMO/before-call.png $DEMO/during-call.png $DEMO/after-call.png"
fi
