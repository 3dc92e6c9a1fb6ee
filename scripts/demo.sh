#!/usr/bin/env bash
# Shows ZoltCtl at work: installs what is needed, builds the 64-bit x86 program, makes a private
# network lab with one simulated S20 socket (198.18.0.2, 7A-76-19-0B-94-28, off) and runs the
# program against it as a user would. Nothing is sent on the machine's real network: the program
# runs in the lab's own network namespace, whose only peer is the simulated socket. The lab is
# removed at the end, also when something fails or the demo is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."

MAC="7A-76-19-0B-94-28"

if [ "${1:-}" != "--in-lab" ]; then
  bash scripts/install-deps.sh
  echo "=== building the native program"
  cmake --preset native >/dev/null
  cmake --build --preset native --target ZoltCtl >/dev/null
  echo "=== starting a network lab with one simulated socket"
  # lab.py runs this script again inside the controller namespace and tears the lab down after.
  status=0
  python3 tests/lab/lab.py run -- bash "$0" --in-lab || status=$?
  if [ "${status}" -eq 77 ]; then
    echo "The demo needs root and network namespaces (ip netns); see the SKIP line above."
  fi
  exit "${status}"
fi

# --- From here on we are inside the lab's controller namespace. ---
exe="$PWD/build/native/app/ZoltCtl"
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "${sim_pid}" ] && kill -0 "${sim_pid}" 2>/dev/null; then
    kill "${sim_pid}" 2>/dev/null || true
    wait "${sim_pid}" 2>/dev/null || true
  fi
  rm -rf "${work}"
}
trap cleanup EXIT

ip netns exec "${ZOLT_LAB_SIM_NS}" python3 "${ZOLT_LAB_SIM}" \
  --socket "198.18.0.2,${MAC},0" --record "${work}/records.tsv" --ready "${work}/ready" &
sim_pid=$!
for _ in $(seq 1 200); do
  [ -e "${work}/ready" ] && break
  kill -0 "${sim_pid}" 2>/dev/null || { echo "the simulated socket did not start"; exit 1; }
  sleep 0.05
done
[ -e "${work}/ready" ] || { echo "the simulated socket did not get ready"; exit 1; }

show() {
  echo
  echo "\$ ZoltCtl $*"
  (cd "$(dirname "${exe}")" && "./ZoltCtl" "$@")
}

show -h
show -s
show -o "${MAC}"
show -s
show -f "${MAC}"
show -q -s
echo
echo "=== done; the lab is removed"
