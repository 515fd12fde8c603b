#!/usr/bin/env bash
# Starts the main program with the given arguments, after building the programs
# and plug-ins it needs (not the tests or benchmarks: scripts/test.sh builds those).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
program="$build/mainwindow/HaulwiseDownloadManager"
# Said before anything is built: without a display nothing could be shown. The
# command shown runs this script again, so that it still builds first.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  args=""
  [ $# -eq 0 ] || args=$(printf ' %q' "$@")
  echo "No display to show the window on: start it from a desktop session, or try it on an invisible" \
       "screen (package xvfb) with: xvfb-run -a $0$args" >&2
  exit 1
fi
HAULWISE_BUILD_TARGETS="HaulwiseDownloadManager HaulwiseDownloadManagerHelper Glimtray HaulwiseDownloaderBHO" \
  "$root/scripts/build.sh"
exec "$program" "$@"
