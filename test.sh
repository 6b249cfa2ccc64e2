#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
#   SANITIZE=1 ./test.sh   builds and runs the tests with ASan and UBSan
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/install-deps.sh

build=build
options=(-DVELMORANT_WERROR=ON)
if [[ "${SANITIZE:-0}" == "1" ]]; then
  build=build-sanitize
  options+=(-DVELMORANT_SANITIZE=ON)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${options[@]}"
cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
