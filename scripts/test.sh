#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test with CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
HAULWISE_DEPS=test "$root/scripts/build.sh" -DHAULWISE_TESTS=ON -DHAULWISE_BENCH=ON "$@"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
