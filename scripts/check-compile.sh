#!/usr/bin/env bash
# Compiles every file of the project with gcc and -Werror for its diagnostics
# only: no objects, no links, so it takes a fraction of a build. CI runs it
# beside the clang build, so either compiler's warnings fail it.
#   scripts/check-compile.sh [build folder]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build-gcc-check}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g0 \
  -DCMAKE_CXX_COMPILER=g++ -DVELMORANT_WERROR=ON -DVELMORANT_TEST_HOOKS=ON -DVELMORANT_CHECK_ONLY=ON -DVELMORANT_UNITY=ON >/dev/null
# Object files only: the links are empty stand-ins, and a test program's
# discovery would run one.
mapfile -t objects < <(ninja -C "$build" -t targets all | sed -n 's/\.o: .*/.o/p')
ninja -C "$build" -j "$(nproc)" "${objects[@]}"
