#!/usr/bin/env bash
# Installs what is needed, builds, and passes every test: the whole suite,
# the suite again under AddressSanitizer + UndefinedBehaviorSanitizer, the
# threaded modules (engine, audio, server) under ThreadSanitizer, then a short
# run of every fuzz target.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KORVO_ROOT"
bash scripts/install-deps.sh

echo "== build and test (RelWithDebInfo)"
korvo_configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
korvo_build build/release
ctest --test-dir build/release --output-on-failure -j "$KORVO_JOBS"

echo "== build and test under ASan + UBSan"
korvo_configure build/asan -DCMAKE_BUILD_TYPE=Debug -DKORVO_SANITIZE=ON -DKORVO_BENCH=OFF
korvo_build build/asan
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$KORVO_JOBS"

echo "== build and test under ThreadSanitizer (engine, audio, server)"
# Only the modules that run threads of their own; any report fails the run
# (ThreadSanitizer exits with 66). The set-up races are replayed repeatedly.
korvo_configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TSAN=ON -DKORVO_BENCH=OFF
korvo_build build/tsan korvo_engine_tests korvo_audio_tests korvo_server_tests
export TSAN_OPTIONS="second_deadlock_stack=1 history_size=4"
# One test program at a time: the call-audio tests play out in real time,
# which a program slowed this much cannot keep beside another one.
ctest --test-dir build/tsan -R '^korvo_(engine|audio|server)$' --output-on-failure -j 1
build/tsan/engine/korvo_engine_tests --gtest_filter='CallSetupRace.*' --gtest_repeat=20 --gtest_brief=1
unset TSAN_OPTIONS

echo "== fuzz targets"
bash scripts/fuzz.sh "${KORVO_FUZZ_SECONDS:-30}"
