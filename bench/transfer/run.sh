#!/usr/bin/env bash
# Download speed and memory of the transfer control against curl.
#
# nginx (installed from Debian's packages when missing) serves a 256 MiB and a
# 1 GiB file from a temporary folder on 127.0.0.1 only; each file is fetched
# RUNS times with `curl -s -o` and with the transfer control (transfer_driver,
# host name mapped through HAULWISE_HOSTS), alternately. Prints the median
# wall-time ratio ours/curl and our peak RSS; exits 1 when a target is missed
# (ratio at most 1.10, peak RSS under 64 MiB for 1 GiB).
#
# Usage: bench/transfer/run.sh [BUILD_DIR]     (RUNS=5, VERBOSE=1, OUT_DIR=folder)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
runs=${RUNS:-5}

driver=$build/bench/transfer/transfer_driver
if [ ! -x "$driver" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target transfer_driver -j"$(nproc)" >/dev/null
fi

nginx_bin=$(command -v nginx || true)
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx
if [ -z "$nginx_bin" ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  # The package must not start the system's own nginx on port 80.
  made_policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
    $sudo chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq nginx >/dev/null
  [ -n "$made_policy" ] && $sudo rm -f /usr/sbin/policy-rc.d
  nginx_bin=/usr/sbin/nginx
fi
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 2; }

work=$(mktemp -d /tmp/haulwise-bench-transfer.XXXXXX)
outdir=$work/out
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$work" "$outdir"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/tmp"
# Downloads land in memory when /dev/shm has room, so that the disk's
# write-back does not drown the difference between the two clients
# (OUT_DIR=folder chooses another place).
outdir=$work/out
if [ -n "${OUT_DIR:-}" ]; then
  outdir=$(mktemp -d "$OUT_DIR/haulwise-bench-transfer.XXXXXX")
elif [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((3 * 1024 * 1024)) ]; then
  outdir=$(mktemp -d /dev/shm/haulwise-bench-transfer.XXXXXX)
fi
mkdir -p "$outdir"
chmod 755 "$work" "$work/www"
# Sparse files: nothing to write, nginx still sends every byte.
truncate -s 256M "$work/www/f256m.bin"
truncate -s 1G "$work/www/f1g.bin"
chmod 644 "$work/www/"*.bin

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user nobody nogroup;"
cat > "$work/nginx.conf" <<EOF
$user_line
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
EOF
"$nginx_bin" -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
for _ in $(seq 100); do [ -s "$work/nginx.pid" ] && break; sleep 0.05; done
nginx_pid=$(cat "$work/nginx.pid")
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.05
done

export HAULWISE_HOSTS="bench.local=127.0.0.1:$port"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status=0
printf '%-8s %12s %12s %7s %14s\n' size "curl (s)" "ours (s)" ratio "our peak RSS"
for name in f256m.bin f1g.bin; do
  expected=$(stat -c %s "$work/www/$name")
  out="$outdir/$name"
  curl_times=()
  our_times=()
  peak_kb=0
  for _ in $(seq "$runs"); do
    rm -f "$out"
    t0=$(now_ns)
    curl -s -o "$out" "http://127.0.0.1:$port/$name"
    t1=$(now_ns)
    [ "$(stat -c %s "$out")" = "$expected" ] || { echo "curl: wrong size for $name" >&2; exit 2; }
    curl_times+=("$((t1 - t0))")

    rm -f "$out"
    t0=$(now_ns)
    report=$("$driver" "http://bench.local/$name" "$out")
    t1=$(now_ns)
    [ "$(stat -c %s "$out")" = "$expected" ] || { echo "ours: wrong size for $name" >&2; exit 2; }
    our_times+=("$((t1 - t0))")
    kb=$(sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' <<<"$report")
    [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  done
  rm -f "$out"
  if [ -n "${VERBOSE:-}" ]; then
    echo "  curl ns: ${curl_times[*]}"
    echo "  ours ns: ${our_times[*]}"
  fi
  c=$(printf '%s\n' "${curl_times[@]}" | median)
  o=$(printf '%s\n' "${our_times[@]}" | median)
  ratio=$(awk -v o="$o" -v c="$c" 'BEGIN { printf "%.3f", o / c }')
  printf '%-8s %12.3f %12.3f %7s %10.1f MiB\n' "${name%.bin}" "$(awk -v v="$c" 'BEGIN{print v/1e9}')" \
    "$(awk -v v="$o" 'BEGIN{print v/1e9}')" "$ratio" "$(awk -v k="$peak_kb" 'BEGIN{print k/1024}')"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.10) }' || { echo "  target missed: ratio above 1.10"; status=1; }
  if [ "$name" = f1g.bin ] && [ "$peak_kb" -ge $((64 * 1024)) ]; then
    echo "  target missed: peak RSS not under 64 MiB"
    status=1
  fi
done
exit $status
