#!/usr/bin/env bash
# The run command without a display says so at once, before it installs or builds anything:
# on stderr alone, the whole advice, whose command is the run command as it was called with
# the same arguments.
#   run_without_display.sh <source folder> <build folder that must stay unmade>
set -uo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

args=("http://rapidshare.com/files/1/a b.zip" "it's" '$HOME;x' "")
advice="No display to show the window on: start it from a desktop session, or try it on an invisible screen (package xvfb) with: xvfb-run -a "

# Called by its full path, and as scripts/run.sh from the source folder.
for called in "$root/scripts/run.sh" scripts/run.sh; do
  (cd "$root" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM BUILD_DIR="$build" \
     "$called" "${args[@]}" >"$work/out" 2>"$work/err" </dev/null)
  rc=$?
  echo "--- $called: exit $rc; stderr:"
  cat "$work/err"
  [ "$rc" -eq 1 ] || fail "exit $rc, not 1"
  [ ! -s "$work/out" ] || fail "something on stdout: $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "the advice is not one line"
  [ ! -e "$build" ] || fail "$build was made"
  err=$(cat "$work/err")
  case "$err" in
    "$advice$called "*) ;;
    *) fail "stderr is not \"$advice$called <arguments>\""; continue ;;
  esac
  # The arguments shown, read back as the shell reads them, are the ones given.
  shown=${err#"$advice$called "}
  words=()
  eval "words=($shown)" 2>/dev/null || fail "the arguments shown do not parse: $shown"
  if [ "${#words[@]}" -ne "${#args[@]}" ]; then
    fail "${#words[@]} arguments shown, ${#args[@]} given"
  else
    for i in "${!args[@]}"; do
      [ "${words[$i]}" = "${args[$i]}" ] || fail "argument $i shown as '${words[$i]}', given '${args[$i]}'"
    done
  fi
done
exit "$failed"
