#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
#   SANITIZE=1 ./test.sh         builds and runs the tests with ASan and UBSan
#   RELEASE=1 ./test.sh          the same in the configuration users build (./run.sh's),
#                                optimised, with the tests added
#   LEAN_DEBUG_INFO=1 ./test.sh  line tables and function names only in a Debug build:
#                                sanitizer reports keep them, compiling takes far less
#   CLANG=1 ./test.sh            with clang instead of gcc, in a folder of its own
#                                (<folder>-clang); with SANITIZE=1 the fuzz targets
#                                are built too, from the same objects (fuzz/run.sh)
#   UNITY=0 ./test.sh            compiles file by file: a build from scratch compiles
#                                batches of files (a unity build), far faster, while an
#                                edit then recompiles its whole batch
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/install-deps.sh

build=build
type=Debug
options=(-DVELMORANT_WERROR=ON -DVELMORANT_TEST_HOOKS=ON)
if [[ "${SANITIZE:-0}" == "1" ]]; then
  build=build-sanitize
  options+=(-DVELMORANT_SANITIZE=ON)
fi
if [[ "${RELEASE:-0}" == "1" ]]; then
  # As ./run.sh configures it (no -Werror there either), plus the tests.
  build=build-release-tests
  type=RelWithDebInfo
  options=(-DVELMORANT_TEST_HOOKS=ON)
fi
[[ "${LEAN_DEBUG_INFO:-0}" == "1" ]] && lean=ON || lean=OFF
[[ "${UNITY:-1}" == "1" ]] && unity=ON || unity=OFF
if [[ "${CLANG:-0}" == "1" ]]; then
  build=$build-clang
  options+=(-DCMAKE_CXX_COMPILER=clang++)
  [[ "${SANITIZE:-0}" == "1" ]] && options+=(-DVELMORANT_FUZZ=ON)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVELMORANT_LEAN_DEBUG_INFO="$lean" \
  -DVELMORANT_UNITY="$unity" "${options[@]}"
cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
