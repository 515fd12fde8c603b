#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (or $BUILD_DIR): everything,
# or the targets named in HAULWISE_BUILD_TARGETS. HAULWISE_DEPS=run installs only what building
# and running the programs need (scripts/install-deps.sh).
# Extra arguments go to CMake's configure step, e.g. -DHAULWISE_SANITIZE=ON.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh" "${HAULWISE_DEPS:-test}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# HAULWISE_BUILD_TARGETS (names separated by blanks) builds only those targets.
targets=()
read -ra targets <<< "${HAULWISE_BUILD_TARGETS:-}"
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
else
  cmake --build "$build" -j "$(nproc)"
fi
