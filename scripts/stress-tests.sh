#!/usr/bin/env bash
# Runs the suites that start engines and companions, the connection controller,
# the start flow and the dashboard N times (default 5) at -j$(nproc) beside
# nproc busy loops, and prints the failures per test.
#   scripts/stress-tests.sh [N]
#   BUILD=build-sanitize scripts/stress-tests.sh 3    another build folder (default build)
#   STRESS_TESTS='^Foo$' scripts/stress-tests.sh      other suites (a ctest -R pattern)
# Each run's output stays in $BUILD/stress/run-<i>.log.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=${1:-5}
build=${BUILD:-build}
pattern=${STRESS_TESTS:-'^(EngineCommandLayer|SingBoxGlue|OpenConnectControl|StartGlueConnection|ConnectionController|SettingsWithEngines|FastestServer|BalancerSearch|StartFlow|DashboardRefresh)$'}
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
  # Each suite is one ctest test: a failed suite's output names its failed
  # tests; one that crashed or timed out before its summary counts as a whole.
  if [[ -f "$build/Testing/Temporary/LastTestsFailed.log" ]]; then
    while IFS=: read -r _ suite; do
      mapfile -t names < <(sed -n "s#^\[  FAILED  \] \(${suite}\.[^ ]*\) (.*#\1#p" "$logs/run-$run.log" | sort -u)
      [[ ${#names[@]} -eq 0 ]] && names=("$suite (the whole suite: crash or time-out)")
      for name in "${names[@]}"; do
        failures[$name]=$(( ${failures[$name]:-0} + 1 ))
        failed=$((failed + 1))
      done
    done < "$build/Testing/Temporary/LastTestsFailed.log"
  fi
  total_failed=$((total_failed + failed))
  read -r load1 _ < /proc/loadavg
  printf 'run %d/%d: %d suites, %d tests failed, %d s, load average %s\n' \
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
