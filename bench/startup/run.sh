#!/usr/bin/env bash
# Start-up cost of the processes that start for little work, each as a whole
# process (wall time, CPU time, peak RSS; medians of interleaved runs):
#   relay     the helper program handing one link to a running copy (a link
#             box that takes it at once), against a plain Qt Core program
#   download  the transfer driver fetching one 4 KiB file, against curl
#             fetching it from the same loopback server
# Prints each figure and the ratios (the median of the ratios within each
# round); exits 1 when a target is missed: each ratio of wall time and of peak
# RSS at most 1.2.
#
# Usage: bench/startup/run.sh [BUILD_DIR]     (RUNS=21, VERBOSE=1)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
runs=${RUNS:-21}

if [ ! -x "$build/bench/startup/startup_measure" ] || [ ! -x "$build/bench/transfer/transfer_driver" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target bench_startup -j4 >/dev/null
fi
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 2; }

measure=$build/bench/startup/startup_measure
helper=$build/bin/HaulwiseDownloadManagerHelper
driver=$build/bench/transfer/transfer_driver
plain=$build/bench/startup/startup_plain_qtcore

work=$(mktemp -d /tmp/haulwise-bench-startup.XXXXXX)
server_pid=""
box_pid=""
cleanup() {
  [ -n "$box_pid" ] && kill "$box_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The programs' own settings and runtime folder; a screen is said to be there,
# as where a browser starts the helper.
mkdir -m 700 "$work/runtime"
export HAULWISE_REGISTRY=$work/registry.sqlite
export XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen

"$build/bench/startup/startup_file_server" 4096 > "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
export HAULWISE_HOSTS="bench.local=127.0.0.1:$port"

mkfifo "$work/box"
"$build/bench/startup/startup_link_box" > "$work/box" &
box_pid=$!
read -r ready _ < "$work/box"
[ "$ready" = READY ] || { echo "the link box did not start" >&2; exit 2; }

link=":TALLYTABPORT:http://rapidshare.com/files/1/bench.zip"
declare -A cmd
cmd[plain]="$plain"
cmd[relay]="$helper $link"
cmd[curl]="curl -s -o $work/curl.bin http://127.0.0.1:$port/f4k.bin"
cmd[download]="$driver http://bench.local/f4k.bin $work/ours.bin"
names=(plain relay curl download)

declare -A wall cpu rss
run_one() {
  local name=$1 line
  rm -f "$work/curl.bin" "$work/ours.bin"
  # shellcheck disable=SC2086
  line=$("$measure" ${cmd[$name]})
  [[ $line == *status=0 ]] || { echo "$name failed: $line" >&2; exit 2; }
  wall[$name]+="$(sed 's/.*wall_us=\([0-9]*\).*/\1/' <<<"$line") "
  cpu[$name]+="$(sed 's/.*cpu_us=\([0-9]*\).*/\1/' <<<"$line") "
  rss[$name]+="$(sed 's/.*maxrss_kb=\([0-9]*\).*/\1/' <<<"$line") "
  if [ "$name" = curl ] || [ "$name" = download ]; then
    local out=$work/curl.bin
    [ "$name" = download ] && out=$work/ours.bin
    [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -eq 4096 ] || { echo "$name: no 4 KiB file" >&2; exit 2; }
  fi
}

# One warm-up each, then the runs, the order rotating from run to run.
for name in "${names[@]}"; do run_one "$name"; done
for name in "${names[@]}"; do wall[$name]=""; cpu[$name]=""; rss[$name]=""; done
for i in $(seq 0 $((runs - 1))); do
  for j in 0 1 2 3; do
    run_one "${names[$(((i + j) % 4))]}"
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A mw mc mr
for name in "${names[@]}"; do
  mw[$name]=$(median <<<"${wall[$name]}")
  mc[$name]=$(median <<<"${cpu[$name]}")
  mr[$name]=$(median <<<"${rss[$name]}")
  if [ -n "${VERBOSE:-}" ]; then
    echo "  $name wall us: ${wall[$name]}"
    echo "  $name rss kB:  ${rss[$name]}"
  fi
done

printf '%-10s %10s %10s %10s\n' process "wall ms" "cpu ms" "peak MiB"
for name in "${names[@]}"; do
  printf '%-10s %10.1f %10.1f %10.1f\n' "$name" "$(awk -v v="${mw[$name]}" 'BEGIN { print v / 1000 }')" \
    "$(awk -v v="${mc[$name]}" 'BEGIN { print v / 1000 }')" "$(awk -v v="${mr[$name]}" 'BEGIN { print v / 1024 }')"
done

status=0
# Each ratio is the median of the ratios within each round: the machine's speed
# drifts between rounds, and a pair run back to back shares its moment.
ratio() {
  paste -d' ' <(tr ' ' '\n' <<<"$1" | grep -v '^$') <(tr ' ' '\n' <<<"$2" | grep -v '^$') |
    awk '{ print $1 / $2 }' | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo
printf '%-22s %6s %6s %6s\n' "ratio" wall cpu peak
for pair in relay:plain download:curl; do
  ours=${pair%%:*}
  peer=${pair##*:}
  rw=$(ratio "${wall[$ours]}" "${wall[$peer]}")
  rc=$(ratio "${cpu[$ours]}" "${cpu[$peer]}")
  rr=$(ratio "${rss[$ours]}" "${rss[$peer]}")
  printf '%-22s %6s %6s %6s\n' "$ours / $peer" "$rw" "$rc" "$rr"
  for r in "wall:$rw" "peak RSS:$rr"; do
    awk -v r="${r##*:}" 'BEGIN { exit !(r <= 1.2) }' || { echo "  target missed: $ours ${r%%:*} above 1.2x $peer"; status=1; }
  done
done
exit $status
