#!/usr/bin/env bash
# CPU and wake-ups per call-second of the console client in a voice call on
# loopback: the reference service, alice calling bob, each microphone a WAV
# file of two tones with a swell (loud enough that nothing is judged quiet),
# each loudspeaker the null device (it plays at the device's pace, so the
# output's service thread runs as it would with a sound card).
#
# Once the call has run 2 s, both clients are measured over the window:
# user+sys CPU as the scheduler counts it (the first field of
# /proc/PID/task/*/schedstat, in ns; exact, where the tick counts of
# /proc/PID/stat only sample) and voluntary context switches (wake-ups),
# both summed over the threads (none starts or ends in a steady call).
# Prints one line per client, codec and run, and the mean per codec, in
# milliseconds of CPU per second of call and wake-ups per second.
#
# Usage: scripts/measure_call_cpu.sh [seconds, default 20] [runs, default 3] [codecs, default "0 11 4"]
#   codecs by index: 0 GSM (WAV49), 8 GSM, 11 G.711 mu-law, 4 Speex wideband, ...
#   Maxkbps is KORVO_CALLCPU_KBPS (default 500: every packet carries one
#   frame, and G.711 is offered); both clients store it and the codec as
#   the preferences would. Alice's received rate is printed to show the
#   codec really used.
# Prints "korvo CODEC RUN CLIENT CPU_MS_PER_S WAKEUPS_PER_S" lines (also read
# by scripts/side_by_side.sh). Build first: korvo-server and korvo-cli in
# build/release. Needs sox.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
seconds="${1:-20}"
runs="${2:-3}"
codecs="${3:-0 11 4}"
settle=2
BIN="$KORVO_ROOT/build/release"
WORK="$(mktemp -d /tmp/korvo-callcpu-XXXXXX)"
PORT="${KORVO_CALLCPU_PORT:-11785}"
SERVICE=
ALICE=
BOB=
stop_clients() {
  local pid
  for pid in $ALICE $BOB; do kill "$pid" 2>/dev/null || true; done
  for pid in $ALICE $BOB; do wait "$pid" 2>/dev/null || true; done
  ALICE=
  BOB=
}
cleanup() {
  stop_clients
  [[ -n "$SERVICE" ]] && kill "$SERVICE" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

sox -n -r 32000 -c 1 -b 16 "$WORK/voice.wav" synth $((seconds + settle + 30)) sine 310 sine 1230 \
  remix - tremolo 3 40 vol 0.5 2>/dev/null

"$BIN/server/korvo-server" add alice alice-password 2715550001 Alice --db "$WORK/service.db" >/dev/null
"$BIN/server/korvo-server" add bob bob-password 2715550002 Bob --db "$WORK/service.db" >/dev/null
"$BIN/server/korvo-server" serve --port "$PORT" --db "$WORK/service.db" >"$WORK/service.log" 2>&1 &
SERVICE=$!
sleep 0.5

client_args() { # name
  echo --servers "127.0.0.1:$PORT" --data "$WORK/$1/data" --capture "file:$WORK/voice.wav" --playback null --no-stdin
}
for name in alice bob; do
  XDG_CONFIG_HOME="$WORK/$name/config" "$BIN/cli/korvo-cli" $(client_args "$name") \
    -c "logon $name $name-password; quit" >"$WORK/$name-logon.log" 2>&1
done

KBPS="${KORVO_CALLCPU_KBPS:-500}"
set_codec() { # name, codec index: the stored preferences, as the preferences page writes them
  local file="$WORK/$1/config/Korvo/registry"
  sed -i '/^Codec = /d; /^Maxkbps = /d' "$file"
  sed -i "/^\[Software\\\\Korvo\]\$/a Codec = dword:$(printf '0x%08X' "$2")\nMaxkbps = dword:$(printf '0x%08X' "$KBPS")" "$file"
}

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d", sum }'; }
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt_switches/ { sum += $2 } END { printf "%d", sum }'
}
wait_for_line() { # file, text, seconds
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

for codec in $codecs; do
  for run in $(seq "$runs"); do
    set_codec alice "$codec"
    set_codec bob "$codec"
    XDG_CONFIG_HOME="$WORK/bob/config" "$BIN/cli/korvo-cli" $(client_args bob) --auto-answer 2 \
      -c "online; wait EV_SERVERSTATUS; wait EV_CALLENDED 600; quit" >"$WORK/bob.log" 2>&1 &
    BOB=$!
    sleep 1
    XDG_CONFIG_HOME="$WORK/alice/config" "$BIN/cli/korvo-cli" $(client_args alice) \
      -c "online; wait EV_SERVERSTATUS; call 2715550002; wait EV_CALLSTARTED 30; sleep $(((seconds + settle + 2) * 1000)); stats; hangup; sleep 500; quit" \
      >"$WORK/alice.log" 2>&1 &
    ALICE=$!
    if ! wait_for_line "$WORK/alice.log" EV_CALLSTARTED 30; then
      echo "codec $codec run $run: the call did not start" >&2
      cat "$WORK/alice.log" "$WORK/bob.log" >&2
      stop_clients
      continue
    fi
    sleep "$settle"
    a0=$(cpu_ns "$ALICE"); b0=$(cpu_ns "$BOB"); as0=$(switches "$ALICE"); bs0=$(switches "$BOB")
    sleep "$seconds"
    a1=$(cpu_ns "$ALICE"); b1=$(cpu_ns "$BOB"); as1=$(switches "$ALICE"); bs1=$(switches "$BOB")
    for side in alice bob; do
      if [[ $side == alice ]]; then c=$((a1 - a0)); s=$((as1 - as0)); else c=$((b1 - b0)); s=$((bs1 - bs0)); fi
      awk -v c="$c" -v s="$s" -v t="$seconds" -v codec="$codec" -v run="$run" -v who="$side" \
        'BEGIN { printf "korvo %s %d %s %.2f %.1f\n", codec, run, who, c / 1e6 / t, s / t }' | tee -a "$WORK/lines.txt"
    done
    wait "$ALICE" 2>/dev/null || true
    ALICE=
    grep -o "rate [0-9]*" "$WORK/alice.log" | head -1 | sed "s/^/# codec $codec: alice received at a /; s/\$/ bytes per second/"
    wait "$BOB" 2>/dev/null || true
    BOB=
  done
done
echo "# mean per codec over clients and runs (CPU ms per call-second, wake-ups per second):"
awk '{ cpu[$2] += $5; wake[$2] += $6; n[$2]++ } END { for (c in n) printf "korvo codec %s: %.2f ms/s, %.0f wake-ups/s (%d samples)\n", c, cpu[c] / n[c], wake[c] / n[c], n[c] }' \
  "$WORK/lines.txt"
