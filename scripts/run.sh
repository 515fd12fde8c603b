#!/usr/bin/env bash
# Starts the main program with the given arguments, after building the programs
# and plug-ins it needs (not the tests or benchmarks: scripts/test.sh builds those).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
program="$build/mainwindow/HaulwiseDownloadManager"
# Said before anything is built: without a display nothing could be shown.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to show the window on; on a machine without one run: xvfb-run -a $program${*:+ $*}"
  exit 1
fi
HAULWISE_BUILD_TARGETS="HaulwiseDownloadManager HaulwiseDownloadManagerHelper Glimtray HaulwiseDownloaderBHO" \
  "$root/scripts/build.sh"
exec "$program" "$@"
