#!/usr/bin/env bash
# The run command installs only what building and running need; the test command installs that
# and what the tests need. Both run with stand-ins first on PATH: dpkg-query says nothing is
# installed, id says we are not root, sudo and apt-get record what they are asked, and cmake,
# ctest, npm and the program record their calls and do nothing, so nothing is installed or built.
# The scripts run from a copy of them, so that nothing is written into the source folder.
#   installed_packages.sh <source folder>
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

root="$work/source"
mkdir -p "$root/tests/firefox" "$work/bin" "$work/build/bin"
cp -r "$1/scripts" "$root/"
cp "$1/tests/firefox/package.json" "$1/tests/firefox/package-lock.json" "$root/tests/firefox/"
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }
stub dpkg-query 'exit 1'
stub id '[ "${1:-}" = "-u" ] && { echo 1000; exit 0; }; exec /usr/bin/id "$@"'
stub sudo 'echo "sudo $*" >>"$STUB_LOG"; exec "$@"'
stub apt-get 'echo "apt-get $*" >>"$STUB_LOG"'
stub cmake 'echo "cmake $*" >>"$STUB_LOG"'
stub ctest 'echo "ctest $*" >>"$STUB_LOG"'
stub node 'exit 0'
stub npm 'echo "npm $*" >>"$STUB_LOG"; mkdir -p node_modules'
printf '#!/usr/bin/env bash\necho "program $*" >>"$STUB_LOG"\n' >"$work/build/bin/HaulwiseDownloadManager"
chmod +x "$work/build/bin/HaulwiseDownloadManager"

# Runs a command of the project with the stand-ins; prints the packages it asked apt-get to
# install (one a line, sorted) and leaves its whole log in $work/<name>.log.
installs() {
  local name=$1
  shift
  : >"$work/$name.log"
  rm -rf "$root/tests/firefox/node_modules"
  (cd "$root" && env PATH="$work/bin:$PATH" STUB_LOG="$work/$name.log" BUILD_DIR="$work/build" \
     QT_QPA_PLATFORM=offscreen "$@" >"$work/$name.out" 2>&1 </dev/null)
  local rc=$?
  [ "$rc" -eq 0 ] || fail "$name exited $rc: $(cat "$work/$name.out")"
  grep -q '^sudo apt-get install' "$work/$name.log" || fail "$name asked sudo for no install: $(cat "$work/$name.log")"
  grep '^apt-get install' "$work/$name.log" | tr ' ' '\n' | grep -v -e '^apt-get$' -e '^install$' -e '^-' | sort -u
}

run_deps=$(installs deps-run scripts/install-deps.sh run)
test_deps=$(installs deps-test scripts/install-deps.sh test)
by_run=$(installs run scripts/run.sh http://rapidshare.com/files/1/a.zip)
by_test=$(installs test scripts/test.sh)

# What the tests alone need, as the script itself says.
test_only=$(comm -13 <(echo "$run_deps") <(echo "$test_deps"))
[ -n "$test_only" ] || fail "the test group adds no package to the run group"
[ -z "$(comm -23 <(echo "$run_deps") <(echo "$test_deps"))" ] || fail "the test group lacks run packages"
for p in cmake g++ qt6-base-dev libsqlite3-dev; do
  grep -qx -- "$p" <<<"$run_deps" || fail "the run group lacks $p"
done
for p in libgtest-dev libgmock-dev xvfb; do
  grep -qx -- "$p" <<<"$test_only" || fail "the test group lacks $p"
done

echo "--- run.sh installs:" $by_run
[ "$by_run" = "$run_deps" ] || fail "run.sh installs other packages than the run group:" $by_run
extra=$(comm -12 <(echo "$by_run") <(echo "$test_only"))
[ -z "$extra" ] || fail "run.sh installs test packages:" $extra
grep -q '^program http://rapidshare.com/files/1/a.zip$' "$work/run.log" || fail "run.sh did not start the program"
! grep -q '^npm ' "$work/run.log" || fail "run.sh installs the tests' Node client"

echo "--- test.sh installs:" $by_test
[ "$by_test" = "$test_deps" ] || fail "test.sh installs other packages than the test group:" $by_test
grep -q '^ctest ' "$work/test.log" || fail "test.sh ran no tests"
grep -q '^npm ci' "$work/test.log" || fail "test.sh does not install the tests' Node client"
exit "$failed"
