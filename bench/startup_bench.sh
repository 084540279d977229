#!/usr/bin/env bash
# Start-up of the desktop program: process start to the main window shown
# and to "online" against a local reference service, and the peak resident
# memory (VmHWM) of the idle program, over several runs, as ranges.
#
# Anchors, in the same run and measured the same way: the first window of
# `mumble` and `linphone` when they are installed (Debian packages of those
# names). Windows are found on an Xvfb display with xdotool when both are
# there; without them korvo runs offscreen and the anchors are skipped.
#
#   bench/startup_bench.sh [RUNS]      (default 5; builds nothing: run after
#                                       building korvo, korvo-server, korvo-cli)
#   KORVO_BENCH_OFFSCREEN=1 measures korvo offscreen even when Xvfb is there.
set -uo pipefail
RUNS="${1:-5}"
IDLE_MS=3000
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="${KORVO_BIN:-$ROOT/build/release}"
WORK="$(mktemp -d /tmp/korvo-startup-XXXXXX)"
PORT="${KORVO_BENCH_PORT:-$((20000 + RANDOM % 20000))}"
SERVERS="127.0.0.1:$PORT"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

for program in korvo server/korvo-server cli/korvo-cli; do
  [[ -x "$BIN/$program" ]] || { echo "missing $BIN/$program: build it first" >&2; exit 1; }
done

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null; }
# min–max (median) of a list of numbers.
range() { [[ $# -gt 0 ]] || { printf 'n/a'; return; }
  printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {printf "%d–%d (median %d)", v[1], v[NR], v[int((NR+1)/2)]}'; }
median() { [[ $# -gt 0 ]] || { echo 0; return; }
  printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# --- the display ----------------------------------------------------------
XVFB_PID=
if [[ -z ${KORVO_BENCH_OFFSCREEN:-} ]] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  DISPLAY_NUMBER=$((90 + RANDOM % 100))
  Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  PIDS+=("$XVFB_PID")
  export DISPLAY=":$DISPLAY_NUMBER"
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  PLATFORM=xcb
  echo "display: Xvfb $DISPLAY (windows found with xdotool)"
else
  PLATFORM=offscreen
  echo "display: offscreen (the anchors need Xvfb and xdotool: not measured)"
fi

# --- the service and alice's account -------------------------------------
"$BIN/server/korvo-server" add alice alice-password 2715550001 Alice --db "$WORK/service.db" >/dev/null
"$BIN/server/korvo-server" serve --port "$PORT" --db "$WORK/service.db" >"$WORK/service.log" 2>&1 &
PIDS+=("$!")
sleep 0.5
XDG_CONFIG_HOME="$WORK/alice/config" "$BIN/cli/korvo-cli" --servers "$SERVERS" --data "$WORK/alice/data" \
  --no-stdin -c "logon alice alice-password; quit" >"$WORK/logon.log" 2>&1 \
  || { echo "cannot store alice's account:"; cat "$WORK/logon.log"; exit 1; }

# Waits until a visible window of the process exists; prints its time (ms).
first_window_ms() { # pid, deadline-ms
  local pid="$1" deadline="$2"
  while (( $(now_ms) < deadline )); do
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then now_ms; return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

# --- korvo ------------------------------------------------------------------
K_SHOWN=() K_WINDOW=() K_ONLINE=() K_PEAK=()
for run in $(seq "$RUNS"); do
  out="$WORK/korvo-$run.out"
  start_ns=$(date +%s%N)
  QT_QPA_PLATFORM=$PLATFORM XDG_CONFIG_HOME="$WORK/alice/config" "$BIN/korvo" --servers "$SERVERS" \
    --data "$WORK/alice/data" --capture null --playback null --startup-marks "$IDLE_MS" >"$out" 2>"$WORK/korvo-$run.err" &
  pid=$!
  if [[ $PLATFORM == xcb ]]; then
    shown=$(first_window_ms "$pid" $(( start_ns / 1000000 + 60000 ))) && K_WINDOW+=($(( shown - start_ns / 1000000 )))
  fi
  wait "$pid"
  shown_ns=$(awk '$1 == "startup-mark" && $2 == "shown" {print $3}' "$out")
  online_ns=$(awk '$1 == "startup-mark" && $2 == "online" {print $3}' "$out")
  peak=$(awk '$1 == "startup-mark" && $2 == "peak-kb" {print $3}' "$out")
  if [[ -z $shown_ns || -z $online_ns || -z $peak ]]; then
    echo "korvo run $run did not report its start-up:"; cat "$out" "$WORK/korvo-$run.err"; continue
  fi
  K_SHOWN+=($(( (shown_ns - start_ns) / 1000000 )))
  K_ONLINE+=($(( (online_ns - start_ns) / 1000000 )))
  K_PEAK+=($(( peak / 1024 )))
done
echo "korvo ($RUNS runs, platform $PLATFORM):"
echo "  main window shown (program's mark): $(range "${K_SHOWN[@]}") ms"
[[ ${#K_WINDOW[@]} -gt 0 ]] && echo "  first visible window (xdotool):     $(range "${K_WINDOW[@]}") ms"
echo "  online:                             $(range "${K_ONLINE[@]}") ms"
echo "  peak RSS idle ${IDLE_MS} ms:               $(range "${K_PEAK[@]}") MiB"

# --- anchors -----------------------------------------------------------------
# The window time korvo is compared by: found the same way as the anchors'.
if [[ ${#K_WINDOW[@]} -gt 0 ]]; then K_REF=$(median "${K_WINDOW[@]}"); else K_REF=$(median "${K_SHOWN[@]}"); fi
K_PEAK_REF=$(median "${K_PEAK[@]}")

# The process of that name started by pid (itself, or a child of a wrapper
# such as dbus-run-session); empty once pid has ended.
program_pid() { # pid, name
  local child
  for _ in $(seq 500); do
    [[ $(cat "/proc/$1/comm" 2>/dev/null) == "$2" ]] && { echo "$1"; return; }
    child=$(pgrep -P "$1" -x "$2") && { echo "$child"; return; }
    kill -0 "$1" 2>/dev/null || return
    sleep 0.01
  done
}

anchor() { # name, command...
  local name="$1"; shift
  if ! command -v "$name" >/dev/null; then
    echo "$name: not installed (apt-get install -y $name); no anchor"
    return
  fi
  if [[ $PLATFORM != xcb ]]; then echo "$name: needs Xvfb and xdotool to be found; no anchor"; return; fi
  local times=() peaks=()
  for run in $(seq "$RUNS"); do
    local home="$WORK/$name-$run"
    mkdir -p "$home"
    local start; start=$(now_ms)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" "$@" >"$home/out" 2>&1 &
    local wrapper=$! pid
    pid=$(program_pid "$wrapper" "$name")
    local shown
    if [[ -n $pid ]] && shown=$(first_window_ms "$pid" $(( start + 60000 ))); then
      times+=($(( shown - start )))
      sleep $(( IDLE_MS / 1000 ))
      peaks+=($(( $(peak_kb "$pid") / 1024 )))
    else
      echo "  $name run $run showed no window within 60 s"
    fi
    [[ -n $pid ]] && { kill "$pid" 2>/dev/null; sleep 0.3; kill -9 "$pid" 2>/dev/null; }
    kill "$wrapper" 2>/dev/null; wait "$wrapper" 2>/dev/null
  done
  echo "$name ($RUNS runs): first window $(range "${times[@]}") ms, peak RSS $(range "${peaks[@]}") MiB"
  if [[ ${#times[@]} -gt 0 ]]; then
    local t p
    t=$(median "${times[@]}"); p=$(median "${peaks[@]}")
    awk -v kt="$K_REF" -v at="$t" -v kp="$K_PEAK_REF" -v ap="$p" -v n="$name" 'BEGIN {
      printf "  korvo / %s: window time %.2f, peak RSS %.2f (aim: below 0.5 each)\n", n, kt / at, (ap ? kp / ap : 0) }'
  fi
}
anchor mumble mumble
# linphone ends at once without a session bus.
if command -v dbus-run-session >/dev/null; then anchor linphone dbus-run-session -- linphone; else anchor linphone linphone; fi
