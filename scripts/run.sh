#!/usr/bin/env bash
# Builds, then starts the main program with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
program="$build/mainwindow/HaulwiseDownloadManager"
if [ ! -x "$program" ]; then
  echo "The main program is not built yet: the libraries and tests were built."
  exit 0
fi
exec "$program" "$@"
