#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each on its seed
# corpus for SECONDS (default 30), as many at once as there are cores. Inputs
# the fuzzer finds stay in build-fuzz/corpus; a crash, a sanitizer report or a
# FINDING line fails the run and leaves its input in build-fuzz/findings. The
# debug print (standard output) is closed; sanitizer reports go to standard error.
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-30}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(share_links dashboard_payload dashboard_records singbox_config xray_config engine_output)
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMORANT_FUZZ=ON -DVELMORANT_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz --target "${targets[@]}" -j "$(nproc)"

mkdir -p build-fuzz/findings
export QT_QPA_PLATFORM=offscreen
run_one() {
  local target=$1 seconds=$2
  mkdir -p "build-fuzz/corpus/$target"
  if ! "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" \
      "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"build-fuzz/$target.log" 2>&1; then
    echo "fuzz target $target failed:"; tail -n 40 "build-fuzz/$target.log"; return 1
  fi
  echo "$target: $(grep -h 'stat::number_of_executed_units' "build-fuzz/$target.log" | awk '{print $2}') runs"
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds"
