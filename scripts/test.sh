#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the private test
# server (a CTest fixture) and runs every test. QUILLMERE_JOBS=N caps the
# parallel jobs (default: one per CPU); extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMERE_BUILD_DIR:-$root/build}
jobs=${QUILLMERE_JOBS:-$(nproc)}

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure "$@"
