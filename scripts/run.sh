#!/usr/bin/env bash
# Starts the main program with the given arguments, after installing what building and
# running need and building the programs and plug-ins into the program folder build/bin
# (not the tests or benchmarks: scripts/test.sh installs what they need and builds them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# Said before anything is installed or built: without a display nothing could be shown. The
# command shown runs this script again, so that it still builds first.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  args=""
  [ $# -eq 0 ] || args=$(printf ' %q' "$@")
  echo "No display to show the window on: start it from a desktop session, or try it on an invisible" \
       "screen (package xvfb) with: xvfb-run -a $0$args" >&2
  exit 1
fi
configure=()
# A build folder made here leaves the tests and benchmarks out: their packages are not installed.
[ -e "$build/CMakeCache.txt" ] || configure=(-DHAULWISE_TESTS=OFF -DHAULWISE_BENCH=OFF)
HAULWISE_DEPS=run \
HAULWISE_BUILD_TARGETS="HaulwiseDownloadManager HaulwiseDownloadManagerHelper Glimtray HaulwiseDownloaderBHO" \
  "$root/scripts/build.sh" "${configure[@]}"
exec "$build/bin/HaulwiseDownloadManager" "$@"
