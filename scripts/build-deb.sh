#!/usr/bin/env bash
# Builds the Debian package in build/package (the programs and what they
# ship, no tests) and checks it with scripts/check-deb.sh.
# Usage: scripts/build-deb.sh [build-dir]   (prints the package's path last)
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
dir="${1:-build/package}"

korvo_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TESTS=OFF -DKORVO_BENCH=OFF
korvo_build "$dir"
rm -f "$dir"/korvo_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb="$(ls "$dir"/korvo_*.deb)"
bash scripts/check-deb.sh "$deb"
echo "$deb"
