#!/usr/bin/env bash
# Installs the Debian packages that are missing; quiet when all are there.
#   scripts/install-deps.sh run    what building and running the programs need
#   scripts/install-deps.sh test   that, and what the tests need too (the default), with the
#                                  Node client of the real-Firefox test in tests/firefox/node_modules
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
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
# The real-Firefox test: without these it skips, so a failed install of them stops nothing.
firefox_packages=(firefox-esr)
# Node runs the test's Firefox driver; a node or npm already there (from any source) is kept.
command -v node >/dev/null || firefox_packages+=(nodejs)
command -v npm >/dev/null || firefox_packages+=(npm)
case "$group" in
  run) packages=("${run_packages[@]}"); optional=() ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}"); optional=("${firefox_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
not_installed() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(not_installed "${packages[@]}")
mapfile -t missing_optional < <(not_installed "${optional[@]}")
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_optional[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  if [ ${#missing_optional[@]} -gt 0 ]; then
    echo "Installing: ${missing_optional[*]}"
    $SUDO apt-get install -y -qq "${missing_optional[@]}" >/dev/null ||
      echo "warning: could not install ${missing_optional[*]}: the real-Firefox test will skip" >&2
  fi
fi

# The pinned Node client of the real-Firefox test, installed from its lock file when missing or
# when the lock file changed since; no install scripts run.
if [ "$group" = test ]; then
  driver="$root/tests/firefox"
  stamp="$driver/node_modules/.installed-lock"
  if ! command -v npm >/dev/null; then
    echo "warning: npm is missing: the real-Firefox test will skip" >&2
  elif ! cmp -s "$driver/package-lock.json" "$stamp"; then
    echo "Installing the Node client of tests/firefox (npm ci)"
    if (cd "$driver" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null); then
      cp "$driver/package-lock.json" "$stamp"
    else
      echo "warning: npm ci failed in tests/firefox: the real-Firefox test will skip" >&2
    fi
  fi
fi
