#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quiet when all are there.
set -euo pipefail
packages=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
          libsqlite3-dev sqlite3 libgtest-dev libgmock-dev googletest
          xvfb        # a screen for the desktop tests (tray, main window)
          trayer      # a system tray host (XEmbed) on that screen
          imagemagick # screenshots of it (import)
          xdotool     # real typing and clicks into the windows
          x11-utils   # xwininfo, xprop: the windows' sizes and allowed actions on that screen
          openbox     # a window manager there: focus, dialogs' placement and decorations
          fonts-urw-base35 # the forms' font: faces with the classic dialog font's metrics
          # clang builds the libFuzzer harnesses of tests/fuzz
          clang
          # libFuzzer and the sanitizer runtimes for clang (-fsanitize=fuzzer)
          libclang-rt-14-dev
          )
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
