# Shared build settings for the scripts in this folder (sourced, not run).
KORVO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/korvo-ccache}"
export CCACHE_BASEDIR="$KORVO_ROOT"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-4G}"
KORVO_JOBS="${KORVO_JOBS:-$(nproc)}"

korvo_configure() { # build-dir, extra cmake arguments...
  local dir="$1"; shift
  cmake -S "$KORVO_ROOT" -B "$KORVO_ROOT/$dir" -G Ninja -DKORVO_WERROR=ON "$@" >/dev/null
}
korvo_build() { # build-dir [targets...]
  local dir="$1"; shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$KORVO_ROOT/$dir" -j "$KORVO_JOBS" "${targets[@]}"
}
