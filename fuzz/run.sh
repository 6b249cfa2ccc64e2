#!/usr/bin/env bash
# Runs each fuzz target on its seed corpus for SECONDS (default 30), as many at
# once as there are cores. Builds them first with clang in build-fuzz (the whole
# library with the sanitizers at -O1; the parsers carry the fuzzer's coverage),
# or fuzzes the clang sanitizer build FUZZ_BUILD made before (CI's, see
# test.sh's CLANG=1). Inputs the fuzzer finds stay in <build>/corpus; a crash, a
# sanitizer report or a FINDING line fails the run and leaves its input in
# <build>/findings. The debug print (standard output) is closed; sanitizer
# reports go to standard error. The dashboard readers get a tighter memory
# bound: their limits keep any input's reading far below it, so an input that
# passes it is a finding; and a longer time per input, as their seeds include
# readings taken to the limits. The engine door gets what a start may cost
# under the sanitizers: its seeds include each hostile shape at a start's
# bound, 0.2-1.5 s each in this build on a loaded machine, and an input slower
# than a start may be fails like a crash.
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-30}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(share_links dashboard_payload dashboard_records singbox_config xray_config engine_output engine_door)
fi

build=${FUZZ_BUILD:-build-fuzz}
if [[ -z "${FUZZ_BUILD:-}" ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Optimised, as long runs want speed; debug info as the sanitizer reports need it.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DVELMORANT_LEAN_DEBUG_INFO=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DVELMORANT_SANITIZE=ON -DVELMORANT_FUZZ=ON -DVELMORANT_BUILD_TESTS=OFF \
    "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --target "${targets[@]/#/fuzz_}" -j "$(nproc)"

mkdir -p "$build/findings"
export QT_QPA_PLATFORM=offscreen BUILD="$build"
run_one() {
  local target=$1 seconds=$2 rss=2048 timeout=10
  # The dashboard readers' amplification seeds take each reading to its value
  # limit: about 15 s on an idle core in this instrumented build.
  case $target in
    dashboard_payload | dashboard_records) rss=1024 timeout=120 ;;
    engine_door) timeout=2 ;;
  esac
  mkdir -p "$BUILD/corpus/$target"
  if ! "$BUILD/bin/fuzz_$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss" -close_fd_mask=1 \
      -print_final_stats=1 -artifact_prefix="$BUILD/findings/$target-" \
      "$BUILD/corpus/$target" "fuzz/corpus/$target" >"$BUILD/$target.log" 2>&1; then
    echo "fuzz target $target failed:"; tail -n 40 "$BUILD/$target.log"; return 1
  fi
  echo "$target: $(grep -h 'stat::number_of_executed_units' "$BUILD/$target.log" | awk '{print $2}') runs"
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds"
