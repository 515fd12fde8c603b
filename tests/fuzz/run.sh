#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in a build tree of their own, runs
# each over its seed corpus (tests/fuzz/<name>/) and then on new inputs for
# FUZZ_SECONDS (20) seconds. Exits 77 (skipped) when clang cannot build a
# fuzzer here.
#   tests/fuzz/run.sh [source-dir] [build-dir]
set -euo pipefail
src="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
build="${2:-$src/build/fuzz}"
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_JOBS:-3}"

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "SKIPPED: clang is not installed (scripts/test.sh installs it)"
  exit 77
fi
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>"$probe/err"; then
  echo "SKIPPED: clang++ cannot link -fsanitize=fuzzer (libclang-rt-14-dev missing?):"
  cat "$probe/err"
  exit 77
fi

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE= \
  -DHAULWISE_FUZZ=ON -DHAULWISE_TESTS=OFF -DHAULWISE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_harnesses >"$build/build.log" 2>&1 || {
  tail -50 "$build/build.log"; exit 1; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for exe in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  harness="$(basename "$exe")"
  name="${harness#fuzz_}"
  seeds="$src/tests/fuzz/$name"
  work="$build/corpus/$name"
  findings="$build/findings/$name"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  echo "== $harness: seeds, then ${seconds}s of new inputs"
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$seeds" >"$build/$harness.log" 2>&1; then
    echo "FAILED: $harness; inputs in $findings"
    tail -60 "$build/$harness.log"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)|Done ' "$build/$harness.log" || true
  fi
done
[ "$status" -eq 0 ] && echo "fuzz harnesses: no findings"
exit "$status"
