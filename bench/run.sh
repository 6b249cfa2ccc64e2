#!/usr/bin/env bash
# Builds the bench target in an optimised build folder (made here when missing)
# and runs every benchmark program in <build>/bench, each pinned to two cores.
#   bench/run.sh [build-folder] [program ...]
# BENCH_CPUS picks the cores (default 0,1); BENCH_JOBS the build's jobs (3).
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$source_dir/build-bench}"
shift || true
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORANT_BUILD_TESTS=OFF -DVELMORANT_TEST_HOOKS=ON \
    "${launcher[@]}"
fi
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")"
if [[ "$build_type" != Release && "$build_type" != RelWithDebInfo ]]; then
  echo "warning: $build_dir is a $build_type build; the figures are meant for an optimised one" >&2
fi
if grep -q '^VELMORANT_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  echo "warning: $build_dir is built with the sanitizers; its figures say little" >&2
fi
cmake --build "$build_dir" --target bench -j "${BENCH_JOBS:-3}"

# The programs draw off screen unless told otherwise (bench_start and bench_idle run theirs on Xvfb).
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${BENCH_CPUS:-0,1}"); fi

status=0
for program in "$build_dir"/bench/*; do
  [[ -f "$program" && -x "$program" ]] || continue
  name="$(basename "$program")"
  if (($# > 0)) && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "== $name"
  if ! "${pin[@]}" "$program"; then
    echo "== $name failed" >&2
    status=1
  fi
done
exit "$status"
