#!/usr/bin/env bash
# Installs the Debian packages that are missing; quiet when all are there.
#   scripts/install-deps.sh run    what building and running the programs need
#   scripts/install-deps.sh test   that, and what the tests need too (the default)
set -euo pipefail
group="${1:-test}"
run_packages=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev
              fonts-urw-base35 # the forms' font: faces with the classic dialog font's metrics
              )
test_packages=(libgtest-dev libgmock-dev googletest
               sqlite3     # the settings file held open by another program
               xvfb        # a screen for the desktop tests (tray, main window)
               trayer      # a system tray host (XEmbed) on that screen
               imagemagick # screenshots of it (import)
               xdotool     # real typing and clicks into the windows
               x11-utils   # xwininfo, xprop: the windows' sizes and allowed actions on that screen
               openbox     # a window manager there: focus, dialogs' placement and decorations
               desktop-file-utils # desktop-file-validate checks the installed launcher
               # clang builds the libFuzzer harnesses of tests/fuzz
               clang
               # libFuzzer and the sanitizer runtimes for clang (-fsanitize=fuzzer)
               libclang-rt-14-dev
               )
case "$group" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
