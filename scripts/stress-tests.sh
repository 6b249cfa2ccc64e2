#!/usr/bin/env bash
# Runs the suites that start engines and companions, the connection controller,
# the start flow and the dashboard N times (default 5) at -j$(nproc) beside
# nproc busy loops, and prints the failures per test.
#   scripts/stress-tests.sh [N]
#   BUILD=build-sanitize scripts/stress-tests.sh 3    another build folder (default build)
#   STRESS_TESTS='^Foo\.' scripts/stress-tests.sh     other tests (a ctest -R pattern)
# Each run's output stays in $BUILD/stress/run-<i>.log.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=${1:-5}
build=${BUILD:-build}
pattern=${STRESS_TESTS:-'^(EngineCommandLayer|SingBoxGlue|OpenConnectControl|StartGlueConnection|ConnectionController|SettingsWithEngines|FastestServer|BalancerSearch|StartFlow|DashboardRefresh)\.'}
jobs=$(nproc)
logs=$build/stress
mkdir -p "$logs"

load=()
stop_load() {
  [[ ${#load[@]} -gt 0 ]] && kill "${load[@]}" 2>/dev/null
  wait 2>/dev/null || true
}
trap stop_load EXIT
for ((i = 0; i < jobs; i++)); do
  (while :; do :; done) &
  load+=($!)
done

declare -A failures=()
total_failed=0
for ((run = 1; run <= runs; run++)); do
  started=$SECONDS
  status=0
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -R "$pattern" -j "$jobs" --output-on-failure \
    > "$logs/run-$run.log" 2>&1 || status=$?
  count=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#' "$logs/run-$run.log" || true)
  failed=0
  # ctest lists the failures of its run as "<number>:<name>".
  if [[ -f "$build/Testing/Temporary/LastTestsFailed.log" ]]; then
    while IFS=: read -r _ name; do
      failures[$name]=$(( ${failures[$name]:-0} + 1 ))
      failed=$((failed + 1))
    done < "$build/Testing/Temporary/LastTestsFailed.log"
  fi
  total_failed=$((total_failed + failed))
  read -r load1 _ < /proc/loadavg
  printf 'run %d/%d: %d tests, %d failed, %d s, load average %s\n' \
    "$run" "$runs" "$count" "$failed" $((SECONDS - started)) "$load1"
done

echo "failures per test over $runs runs:"
if [[ $total_failed -eq 0 ]]; then
  echo "  none"
else
  for name in "${!failures[@]}"; do
    printf '%4d  %s\n' "${failures[$name]}" "$name"
  done | sort -rn
fi
[[ $total_failed -eq 0 ]]
