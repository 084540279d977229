#!/usr/bin/env bash
# Installs what is needed, builds, and runs Korvo's main job on a local
# default: everything on loopback, no configuration.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
bash scripts/install-deps.sh
korvo_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
korvo_build build/release korvo-loopback-demo
exec build/release/cli/korvo-loopback-demo
