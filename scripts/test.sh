#!/usr/bin/env bash
# Installs what is needed, builds the three deliverables and the two checked builds, and runs
# every test in each of them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

presets=(native i386 armel asan tsan)
jobs=$(nproc)

for preset in "${presets[@]}"; do
  echo "=== build ${preset}"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
done

passed=0
failed=0
status=0
for preset in "${presets[@]}"; do
  echo "=== test ${preset}"
  # Written when the build was configured: directly, or under which emulator, and why.
  [ -f "build/${preset}/test_runner.txt" ] && echo "--- $(cat "build/${preset}/test_runner.txt")"
  log=$(mktemp)
  ctest --preset "${preset}" -j "${jobs}" 2>&1 | tee "${log}" || status=1
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "${log}" | tail -n 1 || true)
  rm -f "${log}"
  if [ -z "${summary}" ]; then status=1; continue; fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"${summary}")
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"${summary}")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done

echo "all builds: ${passed} passed, ${failed} failed"
exit "${status}"
