#!/usr/bin/env bash
# Benchmark, not a test: ZoltCtl's usage page against nginx serving the very same bytes as a
# static file, one request per connection (wrk, "Connection: close"). Prints requests per second
# and the 99th percentile latency of both and the ratio ZoltCtl/nginx; then, for ZoltCtl alone,
# a PUT (answered by the HTTP component without the request handler) to tell the component's
# cost from the page's.
#
# Everything runs inside a network namespace of its own with only loopback, since ZoltCtl -l
# scans the network at start. Needs root (for the namespace).
#
# Usage: scripts/bench.sh [seconds per run, default 10] [connections, default 50]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-10}"
connections="${2:-50}"
threads=4
zolt_port=18080
nginx_port=18081

if [ "$(id -u)" -ne 0 ]; then
  echo "bench.sh: needs root for its network namespace" >&2
  exit 1
fi

# wrk and nginx serve only this benchmark, so they are installed here and not by
# install-deps.sh (which holds what the build and the tests need).
missing=()
command -v wrk >/dev/null || missing+=(wrk)
command -v nginx >/dev/null || missing+=(nginx)
command -v curl >/dev/null || missing+=(curl)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # The package would start nginx as a service on the host's port 80: a policy that forbids
  # service starts holds for the installation (unless the machine already has one).
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod +x "$policy"
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?
  [ -z "$policy" ] || rm -f "$policy"
  [ "${status:-0}" -eq 0 ] || exit "$status"
fi
nginx_bin="$(command -v nginx)"

# The program as shipped: the native preset, built when it is missing or out of date.
cd "$root"
[ -f build/native/build.ninja ] || cmake --preset native >/dev/null
cmake --build --preset native -j 3 --target ZoltCtl >/dev/null
zoltctl="$root/build/native/app/ZoltCtl"

work="$(mktemp -d)"
namespace="zoltbench-$$"
pids=()
cleanup() {
  # The servers started here, and anything else left in this script's own namespace.
  local stray
  stray="$(ip netns pids "$namespace" 2>/dev/null || true)"
  for pid in "${pids[@]}" $stray; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ip netns delete "$namespace" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$namespace"
in_namespace() { ip netns exec "$namespace" "$@"; }
in_namespace ip link set lo up

# Waits (at most 10 s) until something answers HTTP on the port.
wait_for_port() {
  for _ in $(seq 100); do
    in_namespace curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "bench.sh: nothing answers on port $1" >&2
  return 1
}

# Started straight from here (not through a shell function), so that $! is the server itself.
ip netns exec "$namespace" "$zoltctl" -l "$zolt_port" -q >"$work/zoltctl.log" 2>&1 &
pids+=($!)
wait_for_port "$zolt_port"

mkdir -p "$work/www"
in_namespace curl -s -o "$work/www/index.html" "http://127.0.0.1:$zolt_port/"

cat >"$work/nginx.conf" <<EOF
user root;
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/client_body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  types { text/html html; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    index index.html;
  }
}
EOF
ip netns exec "$namespace" "$nginx_bin" -c "$work/nginx.conf" -p "$work" >"$work/nginx.log" 2>&1 &
pids+=($!)
wait_for_port "$nginx_port"

if ! cmp -s "$work/www/index.html" <(in_namespace curl -s "http://127.0.0.1:$nginx_port/"); then
  echo "bench.sh: nginx does not serve the same bytes" >&2
  exit 1
fi

echo 'wrk.method = "PUT"' >"$work/put.lua"

# run <name> <port> [wrk options]: prints "<req/s> <p99 in ms> <answers not 2xx or 3xx>" and
# keeps wrk's report; socket errors go to standard error.
run() {
  local name="$1" port="$2"
  shift 2
  in_namespace timeout $((seconds + 30)) wrk -t "$threads" -c "$connections" -d "${seconds}s" \
    --latency -H 'Connection: close' "$@" "http://127.0.0.1:$port/" >"$work/$name.txt"
  awk -v name="$name" '
    function ms(v) {
      if (v ~ /us$/) return v / 1000
      if (v ~ /ms$/) return v + 0
      if (v ~ /s$/) return v * 1000
      return v
    }
    /Requests\/sec:/ { rps = $2 }
    $1 == "99%" { p99 = ms($2) }
    /Non-2xx or 3xx responses:/ { bad = $NF }
    /Socket errors:/ { errors = $0 }
    END {
      printf "%.0f %.2f %d\n", rps, p99, bad
      if (errors != "") printf "  (%s: %s)\n", name, errors > "/dev/stderr"
    }' "$work/$name.txt"
}

echo "Cores: $(nproc); $connections connections, $threads wrk threads, ${seconds} s per run;" \
  "usage page of $(stat -c %s "$work/www/index.html") bytes"
read -r zolt_rps zolt_p99 zolt_bad < <(run zoltctl "$zolt_port")
read -r nginx_rps nginx_p99 nginx_bad < <(run nginx "$nginx_port")
read -r put_rps put_p99 put_bad < <(run zoltctl-put "$zolt_port" -s "$work/put.lua")
printf '%-32s %10s req/s   p99 %8s ms   not 2xx %6s\n' \
  "ZoltCtl, usage page" "$zolt_rps" "$zolt_p99" "$zolt_bad" \
  "nginx, same bytes" "$nginx_rps" "$nginx_p99" "$nginx_bad" \
  "ZoltCtl, PUT (no handler)" "$put_rps" "$put_p99" "$put_bad"
awk -v z="$zolt_rps" -v n="$nginx_rps" 'BEGIN { printf "Ratio ZoltCtl/nginx: %.2f\n", z / n }'
