#!/usr/bin/env bash
# Builds, then starts the main program with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
program="$build/mainwindow/HaulwiseDownloadManager"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to show the window on; on a machine without one run: xvfb-run -a $program${*:+ $*}"
  exit 1
fi
exec "$program" "$@"
