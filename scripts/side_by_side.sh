#!/usr/bin/env bash
# Korvo beside a peer softphone from Debian, in the same run on the same
# machine: CPU and wake-ups per call-second of one client in a two-party
# voice call on loopback, for a GSM, a G.711 and a wideband codec.
#
# The peer is baresip 1.0 from Debian (`apt-get install baresip`; only the
# Debian package, nothing else of it is used). Everything stays on
# 127.0.0.1: two baresip instances call each other directly (SIP over UDP,
# no registrar), and Korvo's two console clients call each other through
# the reference service (scripts/measure_call_cpu.sh does the Korvo half).
#
# Like for like: 20 ms packets on both (Korvo at Maxkbps 500, one frame per
# packet), the codecs
#   GSM       Korvo 8  (GSM 6.10, 33 bytes/20 ms)    baresip GSM
#   G.711     Korvo 11 (mu-law)                      baresip PCMU
#   wideband  Korvo 4  (Speex, 16000/s)              baresip G722
# Audio devices: Korvo's microphone is a WAV file and its loudspeaker the
# null device, both at the device's pace. baresip 1.0 has no file
# loudspeaker and ALSA's null device takes audio as fast as it is written, so
# the callee (b) plays into and records from its own aubridge device: the
# module's thread hands what was heard back to the microphone at the packet
# pace, so b runs the whole path (capture, encoder, RTP, jitter buffer,
# decoder, playout) and sends back what it hears. The caller (a) reads the
# same WAV file as Korvo (baresip's aufile) and has no loudspeaker that
# plays (see run_baresip), so b is the figure to compare; a is printed too.
# The device threads of aubridge and aufile wake about every 4 ms, far more
# often than a sound card would wake them, so baresip's figures are printed
# twice: the whole process, and without that device thread (its main
# thread: SIP, RTP and decoding).
#
# Measured as scripts/measure_call_cpu.sh does: after the call has run 2 s,
# user+sys CPU from /proc/PID/task/*/schedstat and voluntary context switches
# over the window, per client, averaged over both clients and the runs.
#
# Usage: scripts/side_by_side.sh [seconds per call, default 25] [runs, default 3]
# Build first: korvo-server and korvo-cli in build/release. Needs baresip
# and sox.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
seconds="${1:-25}"
runs="${2:-3}"
settle=2
command -v baresip >/dev/null || { echo "baresip is missing: apt-get install baresip" >&2; exit 1; }
WORK="$(mktemp -d /tmp/korvo-side-XXXXXX)"
PORT_A="${KORVO_SIDE_PORT:-15170}"
PORT_B=$((PORT_A + 10))  # baresip also listens on the next port (TLS)
A=
B=
cleanup() {
  local pid
  for pid in $A $B; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

baresip_config() { # name, port, codec, account parameters, microphone
  mkdir -p "$WORK/$1"
  cat >"$WORK/$1/config" <<EOF
poll_method epoll
sip_listen 127.0.0.1:$2
audio_player aubridge,$1
audio_source $5
audio_alert aubridge,$1-ring
module_path /usr/lib/baresip/modules
module aufile.so
module aubridge.so
module g711.so
module gsm.so
module g722.so
module_app account.so
module_app menu.so
EOF
  echo "<sip:$1@127.0.0.1:$2;transport=udp>;regint=0;audio_codecs=$3$4" >"$WORK/$1/accounts"
}

cpu_ns() { # pid [skip the thread named by its id]
  local total=0 t
  for t in /proc/"$1"/task/*; do
    [[ -n "${2:-}" && "$(basename "$t")" == "$2" ]] && continue
    total=$((total + $(awk '{ print $1 }' "$t/schedstat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
switches() { # pid [skip thread]
  local total=0 t
  for t in /proc/"$1"/task/*; do
    [[ -n "${2:-}" && "$(basename "$t")" == "$2" ]] && continue
    total=$((total + $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
device_thread() { # pid: the busiest thread that is not the main one (aubridge's)
  local t best= most=-1 n
  for t in /proc/"$1"/task/*; do
    [[ "$(basename "$t")" == "$1" ]] && continue
    n=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")
    if ((n > most)); then most=$n; best=$(basename "$t"); fi
  done
  echo "$best"
}

start_baresip_call() { # baresip codec name, microphone rate; 0 once both run their device thread
  baresip_config a "$PORT_A" "$1" "" "aufile,$WORK/voice$2.wav"
  baresip_config b "$PORT_B" "$1" ";answermode=auto" "aubridge,b"
  baresip -f "$WORK/b" -t $((seconds + settle + 10)) >"$WORK/b.log" 2>&1 &
  B=$!
  sleep 1
  baresip -f "$WORK/a" -e "/dial sip:b@127.0.0.1:$PORT_B" -t $((seconds + settle + 5)) >"$WORK/a.log" 2>&1 &
  A=$!
  local i pid
  for ((i = 0; i < 100; i++)); do
    grep -aq "Call established" "$WORK/a.log" 2>/dev/null && break
    sleep 0.1
  done
  sleep "$settle"
  for pid in $A $B; do
    [[ $(ls /proc/"$pid"/task 2>/dev/null | wc -l) -ge 2 ]] || return 1
  done
  return 0
}

stop_baresip() {
  local pid
  for pid in $A $B; do kill "$pid" 2>/dev/null || true; done
  for pid in $A $B; do wait "$pid" 2>/dev/null || true; done
  A=
  B=
}

run_baresip() { # codec label, baresip codec, run, the codec's rate
  # An aubridge pair of the caller starts its thread only now and then (a
  # race inside baresip 1.0), so the caller reads a WAV file instead (aufile,
  # its own thread at the packet pace) and its loudspeaker is never played
  # (its decoder still runs on what arrives). The callee's pair starts: a
  # call without it is tried again.
  local attempt
  for attempt in 1 2 3 4 5 6 7 8; do
    start_baresip_call "$2" "$4" && break
    stop_baresip
    if ((attempt == 8)); then
      echo "# baresip $1 run $3: no call with both device threads in 8 attempts" >&2
      return
    fi
  done
  local pid dev c0 s0 m0 ms0 c1 s1 m1 ms1
  declare -A start
  for pid in $A $B; do
    dev=$(device_thread "$pid")
    start[$pid]="$(cpu_ns "$pid") $(switches "$pid") $(cpu_ns "$pid" "$dev") $(switches "$pid" "$dev") $dev"
  done
  sleep "$seconds"
  for pid in $A $B; do
    read -r c0 s0 m0 ms0 dev <<<"${start[$pid]}"
    c1=$(cpu_ns "$pid"); s1=$(switches "$pid"); m1=$(cpu_ns "$pid" "$dev"); ms1=$(switches "$pid" "$dev")
    awk -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v m=$((m1 - m0)) -v ms=$((ms1 - ms0)) -v t="$seconds" \
      -v codec="$1" -v run="$3" -v who="$([[ $pid == "$A" ]] && echo a || echo b)" \
      'BEGIN { printf "baresip %s %d %s %.2f %.1f %.2f %.1f\n", codec, run, who, c / 1e6 / t, s / t, m / 1e6 / t, ms / t }'
  done | tee -a "$WORK/baresip.txt"
  grep -a "audio tx pipeline" "$WORK/a.log" | head -1 | sed "s/^/# baresip $1 run $3: /" || true
  stop_baresip
}

for rate in 8000 16000; do
  sox -n -r "$rate" -c 1 -b 16 "$WORK/voice$rate.wav" synth $((seconds + settle + 30)) sine 310 sine 1230 \
    remix - tremolo 3 40 vol 0.5 2>/dev/null
done

echo "# Korvo: scripts/measure_call_cpu.sh $seconds $runs \"8 11 4\" (Maxkbps 500)"
KORVO_CALLCPU_KBPS=500 scripts/measure_call_cpu.sh "$seconds" "$runs" "8 11 4" | tee "$WORK/korvo.txt"

echo "# baresip $(baresip -h 2>&1 | head -1 | awk '{ print $2 }'): CODEC RUN CLIENT CPU_MS_PER_S WAKEUPS_PER_S CPU_WITHOUT_DEVICE_THREAD WAKEUPS_WITHOUT"
for run in $(seq "$runs"); do
  run_baresip gsm GSM "$run" 8000
  run_baresip g711 PCMU "$run" 8000
  run_baresip wideband G722/16000/1 "$run" 16000
done

echo
echo "# side by side, per client and call-second (Korvo: both clients; baresip: the callee b; mean of $runs runs):"
awk '
  FILENAME ~ /korvo/ && $1 == "korvo" { name = ($2 == 8 ? "gsm" : $2 == 11 ? "g711" : $2 == 4 ? "wideband" : $2)
                                        kc[name] += $5; kw[name] += $6; kn[name]++ }
  FILENAME ~ /baresip/ && $4 == "b" { bc[$2] += $5; bw[$2] += $6; bm[$2] += $7; bmw[$2] += $8; bn[$2]++ }
  END {
    printf "%-9s %22s %22s %26s %14s\n", "codec", "korvo ms/s (wake/s)", "baresip ms/s (wake/s)", "baresip w/o device thread", "korvo/baresip"
    split("gsm g711 wideband", order, " ")
    for (i = 1; i <= 3; i++) {
      c = order[i]
      if (!(c in kn) || !(c in bn)) continue
      k = kc[c] / kn[c]; b = bc[c] / bn[c]
      printf "%-9s %13.2f (%5.0f) %13.2f (%5.0f) %17.2f (%5.0f) %14.2f\n", c, k, kw[c] / kn[c], b, bw[c] / bn[c],
             bm[c] / bn[c], bmw[c] / bn[c], k / b
    }
  }' "$WORK/korvo.txt" "$WORK/baresip.txt"
