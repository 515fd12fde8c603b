#!/usr/bin/env bash
# Download speed and memory of the transfer control against curl.
#
# nginx (installed from Debian's packages when missing) serves a 256 MiB and a
# 1 GiB file of random content from a temporary folder on 127.0.0.1 only, and
# the 256 MiB file once more as a chunked reply (no length announced). Each
# reply is fetched RUNS times with `curl -s -o` and with the transfer control
# (transfer_driver, host name mapped through HAULWISE_HOSTS), the order of the
# two clients rotating from run to run; every downloaded file is compared with
# its source byte for byte. Prints per row the median wall time of each client,
# their ratio ours/curl, each client's p99 and its runs above 3x its median,
# and our peak RSS. Exits 1 when a target is missed: ratio at most 1.10; for
# ours no run above 3x the median and the p99 within 1.5x the median; peak RSS
# under 64 MiB for 1 GiB.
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
  # Other builds on this machine may use apt at the same time.
  $sudo flock /tmp/apt.lock apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo flock /tmp/apt.lock apt-get install -y -qq nginx >/dev/null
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

mkdir -p "$work/www/chunked" "$work/tmp"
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
# Random content: a shifted, dropped or doubled block shows in the comparison.
head -c 256M /dev/urandom > "$work/www/f256m.bin"
head -c 1G /dev/urandom > "$work/www/f1g.bin"
ln "$work/www/f256m.bin" "$work/www/chunked/f256m.bin"
: > "$work/www/empty.txt"
chmod 644 "$work/www/"*.bin "$work/www/chunked/"*.bin "$work/www/empty.txt"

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
    # Appending an empty file drops the length: the reply goes out chunked.
    location /chunked/ {
      add_after_body /empty.txt;
      addition_types *;
    }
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
# Nearest rank: the smallest time at or above 99 % of the runs.
p99() { sort -n | awk '{ v[NR] = $1 } END { r = int(NR * 0.99); if (r < NR * 0.99) r++; if (r < 1) r = 1; print v[r] }'; }
above() { awk -v m="$1" '$1 > 3 * m { n++ } END { print n + 0 }'; }
secs() { awk -v v="$1" 'BEGIN { printf "%.3f", v / 1e9 }'; }

if ! curl -s -D - -o /dev/null "http://127.0.0.1:$port/chunked/f256m.bin" | grep -qi '^transfer-encoding: *chunked'; then
  echo "nginx does not send the chunked row chunked (addition module missing?)" >&2
  exit 2
fi

# One download with a client; appends its time to the named array.
fetch_curl() {
  local url=$1 out=$2 src=$3
  rm -f "$out"
  local t0 t1
  t0=$(now_ns)
  curl -s -o "$out" "http://127.0.0.1:$port/$url"
  t1=$(now_ns)
  cmp -s "$out" "$src" || { echo "curl: $url differs from its source" >&2; exit 2; }
  curl_times+=("$((t1 - t0))")
}
fetch_ours() {
  local url=$1 out=$2 src=$3
  rm -f "$out"
  local t0 t1 report kb
  t0=$(now_ns)
  report=$("$driver" "http://bench.local/$url" "$out")
  t1=$(now_ns)
  cmp -s "$out" "$src" || { echo "ours: $url differs from its source" >&2; exit 2; }
  our_times+=("$((t1 - t0))")
  kb=$(sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' <<<"$report")
  if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi
}

status=0
printf '%-14s %9s %9s %6s %9s %9s %6s %6s %11s\n' reply "curl med" "ours med" ratio "curl p99" "ours p99" ">3x c" ">3x o" "our RSS"
for url in f256m.bin f1g.bin chunked/f256m.bin; do
  src=$work/www/$url
  out="$outdir/$(basename "$url")"
  curl_times=()
  our_times=()
  peak_kb=0
  for i in $(seq "$runs"); do
    if [ $((i % 2)) -eq 1 ]; then
      fetch_curl "$url" "$out" "$src"
      fetch_ours "$url" "$out" "$src"
    else
      fetch_ours "$url" "$out" "$src"
      fetch_curl "$url" "$out" "$src"
    fi
  done
  rm -f "$out"
  if [ -n "${VERBOSE:-}" ]; then
    echo "  curl ns: ${curl_times[*]}"
    echo "  ours ns: ${our_times[*]}"
  fi
  c=$(printf '%s\n' "${curl_times[@]}" | median)
  o=$(printf '%s\n' "${our_times[@]}" | median)
  cp=$(printf '%s\n' "${curl_times[@]}" | p99)
  op=$(printf '%s\n' "${our_times[@]}" | p99)
  ca=$(printf '%s\n' "${curl_times[@]}" | above "$c")
  oa=$(printf '%s\n' "${our_times[@]}" | above "$o")
  ratio=$(awk -v o="$o" -v c="$c" 'BEGIN { printf "%.3f", o / c }')
  name=${url%.bin}
  printf '%-14s %9s %9s %6s %9s %9s %6s %6s %7.1f MiB\n' "${name/\//-}" "$(secs "$c")" "$(secs "$o")" "$ratio" \
    "$(secs "$cp")" "$(secs "$op")" "$ca" "$oa" "$(awk -v k="$peak_kb" 'BEGIN{print k/1024}')"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.10) }' || { echo "  target missed: ratio above 1.10"; status=1; }
  [ "$oa" -eq 0 ] || { echo "  target missed: our runs above 3x the median"; status=1; }
  awk -v p="$op" -v m="$o" 'BEGIN { exit !(p <= 1.5 * m) }' || { echo "  target missed: our p99 above 1.5x the median"; status=1; }
  if [ "$url" = f1g.bin ] && [ "$peak_kb" -ge $((64 * 1024)) ]; then
    echo "  target missed: peak RSS not under 64 MiB"
    status=1
  fi
done
exit $status
