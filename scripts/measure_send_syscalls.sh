#!/usr/bin/env bash
# System calls per datagram sent by the transmit pacer. Runs pacer_bench
# under strace (every thread, every system call, to a file) and counts, for
# each pacer thread, all its system calls against the datagrams it sent
# (one per sendto, the returned count per sendmmsg). Each
# rate of pacer_bench starts a pacer thread of its own, so the threads that
# send are listed in the order of the benchmark's rates: first the full
# queue at 100, 500, 2000, 4000 and 20000 kbit/s, then the window-limited
# feeder at the same rates. strace slows every system call down, so the
# achieved rates it prints are not the pacer's; the counts per datagram are.
# Usage: scripts/measure_send_syscalls.sh [seconds per rate, default 2]
# Build first: pacer_bench in build/release.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
seconds="${1:-2}"
TRACE="$(mktemp /tmp/korvo-syscalls-XXXXXX)"
trap 'rm -f "$TRACE"' EXIT

strace -f -qq -o "$TRACE" "$KORVO_ROOT/build/release/bench/pacer_bench" "$seconds" >/dev/null
awk '
  /resumed>/ { if ($0 ~ /sendmmsg resumed>/ && $NF ~ /^[0-9]+$/) sends[$1] += $NF; next }
  { tid = $1; total[tid]++; name = $2; sub(/\(.*/, "", name); calls[tid, name]++ }
  / sendto\(/ { if (!(tid in sends)) order[++n] = tid; sends[tid]++ }
  / sendmmsg\(/ { if (!(tid in sends)) order[++n] = tid; if ($NF ~ /^[0-9]+$/) sends[tid] += $NF; else sends[tid] += 0 }
  END {
    split("100 500 2000 4000 20000", rates, " ")
    for (i = 1; i <= n; i++) {
      t = order[i]
      mode = i <= 5 ? "full  " : "window"
      printf "%s %5s kbit/s: %6d datagrams, %6d system calls, %.2f per datagram (",
             mode, rates[(i - 1) % 5 + 1], sends[t], total[t], total[t] / sends[t]
      for (key in calls) {
        split(key, part, SUBSEP)
        if (part[1] == t) printf " %s %.2f", part[2], calls[key] / sends[t]
      }
      printf " )\n"
    }
  }' "$TRACE"
